velkaro_test(TestEntryTable.cpp)
velkaro_test(TestCategorySort.cpp)
velkaro_test(TestTableSnapshot.cpp)
velkaro_test(TestTableHistory.cpp)

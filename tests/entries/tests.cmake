velkaro_test(TestEntryTable.cpp)
velkaro_test(TestCategorySort.cpp)
velkaro_test(TestTableSnapshot.cpp)

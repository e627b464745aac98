velkaro_test(TestEntryTable.cpp)

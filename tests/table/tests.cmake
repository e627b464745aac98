velkaro_test(TestEntryTable.cpp)
velkaro_test(TestEntryStore.cpp)
velkaro_test(TestTextExchange.cpp)
velkaro_test(TestTableSearch.cpp)
velkaro_test(TestSearchPanel.cpp)
velkaro_test(TestCategorySort.cpp)
velkaro_test(TestMainWindow.cpp)

# The committed pinyin table is what its generator makes from the dictionaries, and a second source agrees.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
    add_test(NAME PinyinTableFromData COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-pinyin-table.py --check)
endif()

velkaro_test(TestCodepage.cpp)
velkaro_test(TestLooseMatch.cpp)

# The committed pinyin table is what its generator makes from the dictionaries, and a second source agrees.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
    add_test(NAME PinyinTableFromData COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-pinyin-table.py --check)
endif()
if(Python3_Interpreter_FOUND)
    add_test(NAME PinyinReadingsFromData COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-pinyin-readings.py --check)
endif()

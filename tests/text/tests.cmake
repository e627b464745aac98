velkaro_test(TestCodepage.cpp)

# The committed pinyin table is what its generator makes from the dictionaries, and a second source agrees.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
    add_test(NAME PinyinTableFromData COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-pinyin-table.py --check)
endif()

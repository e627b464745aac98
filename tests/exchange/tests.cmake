velkaro_test(TestTextExchange.cpp LABELS files)
velkaro_test(TestCsvExchange.cpp LABELS files)
velkaro_test(TestKeepassExchange.cpp LABELS files)
# The command-line companion's import, run as a process.
if(VELKARO_BUILD_BENCH)
    velkaro_test(TestCompanionImport.cpp LABELS files)
    add_dependencies(TestCompanionImport velkaro-bench)
    target_compile_definitions(TestCompanionImport PRIVATE COMPANION="$<TARGET_FILE:velkaro-bench>")
endif()

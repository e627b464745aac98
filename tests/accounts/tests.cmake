velkaro_test(TestAccountStore.cpp LABELS files)
velkaro_test(TestLoginRegister.cpp LABELS files)
# The command-line companion's login, run as a process.
if(VELKARO_BUILD_BENCH)
    velkaro_test(TestCompanionLogin.cpp LABELS files)
    add_dependencies(TestCompanionLogin velkaro-bench)
    target_compile_definitions(TestCompanionLogin PRIVATE COMPANION="$<TARGET_FILE:velkaro-bench>")
endif()
velkaro_test(TestAccountCopies.cpp LABELS files)

# The crash-injection test kills this child in the middle of its writes.
add_executable(CrashChild ${CMAKE_CURRENT_LIST_DIR}/CrashChild.cpp)
target_link_libraries(CrashChild PRIVATE velkaro_core)
velkaro_warnings(CrashChild)
velkaro_test(TestCrashInjection.cpp)
add_dependencies(TestCrashInjection CrashChild)
target_compile_definitions(TestCrashInjection PRIVATE CRASH_CHILD="$<TARGET_FILE:CrashChild>")
velkaro_test(TestHostileFolders.cpp)
velkaro_test(TestSecretScan.cpp)

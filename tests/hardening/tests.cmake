# The crash-injection test kills this child in the middle of its writes.
add_executable(CrashChild ${CMAKE_CURRENT_LIST_DIR}/CrashChild.cpp)
target_link_libraries(CrashChild PRIVATE velkaro_core)
velkaro_warnings(CrashChild)
velkaro_test(TestCrashInjection.cpp LABELS files)
add_dependencies(TestCrashInjection CrashChild)
target_compile_definitions(TestCrashInjection PRIVATE CRASH_CHILD="$<TARGET_FILE:CrashChild>")
velkaro_test(TestHostileFolders.cpp LABELS files)
velkaro_test(TestFailureMessages.cpp LABELS files)
velkaro_test(TestPlantedLinks.cpp LABELS files)
velkaro_test(TestSecretScan.cpp LABELS files)
# The memory scan looks at this child's own memory after a whole session.
add_executable(MemoryChild ${CMAKE_CURRENT_LIST_DIR}/MemoryChild.cpp)
target_link_libraries(MemoryChild PRIVATE velkaro_ui)
velkaro_warnings(MemoryChild)
add_dependencies(TestSecretScan MemoryChild)
target_compile_definitions(TestSecretScan PRIVATE MEMORY_CHILD="$<TARGET_FILE:MemoryChild>")
# A key cost the stores' bound would refuse is refused by the build already: each setting below its least, above
# its most, or not a number, and less memory than the lanes need; the default and one lane are accepted. Each
# case configures the settings alone, in a folder of its own.
foreach(case "OPSLIMIT=0;1" "OPSLIMIT=65;1" "OPSLIMIT=two;1" "MEMLIMIT_KIB=4;1" "MEMLIMIT_KIB=2097152;1"
             "LANES=0;1" "LANES=65;1" "LANES=four;1" "MEMLIMIT_KIB=24;1;less than 8 KiB" "OPSLIMIT=2;0" "LANES=1;0")
    list(GET case 0 setting)
    list(GET case 1 refused)
    list(LENGTH case parts)
    set(message "VELKARO_KDF_${setting} is outside")
    if(parts GREATER 2)
        list(GET case 2 message)
    endif()
    string(REPLACE "=" "_" name "KdfBuildSetting_${setting}")
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DVELKARO_KDF_${setting} -DPROJECT_VERSION=0
                                  -P ${PROJECT_SOURCE_DIR}/cmake/BuildSettings.cmake
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
    if(refused)
        set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${message}")
    endif()
endforeach()
# The memory scan reads this child's memory while it is locked.
add_executable(LockChild ${CMAKE_CURRENT_LIST_DIR}/LockChild.cpp ${PROJECT_SOURCE_DIR}/src/app/ScrubFreedMemory.cpp)
target_link_libraries(LockChild PRIVATE velkaro_ui)
velkaro_warnings(LockChild)
velkaro_test(TestLockMemoryScan.cpp LABELS files)
add_dependencies(TestLockMemoryScan LockChild)
target_compile_definitions(TestLockMemoryScan PRIVATE LOCK_CHILD="$<TARGET_FILE:LockChild>")

velkaro_test(TestSmoke.cpp LABELS files)
# Label user: a normal user's lock limit is what the blocks must live with.
velkaro_test(TestGuardedMemory.cpp LABELS user)
velkaro_test(TestGuardedBuffer.cpp)
velkaro_test(TestRecordStore.cpp LABELS files)
# Label user: a lane thread refused by the process limit is seen only by a user the limit holds for.
velkaro_test(TestKdfCost.cpp LABELS user)
velkaro_test(TestAtomicFile.cpp LABELS files)
velkaro_test(TestConflictCopies.cpp LABELS files)
# The store test kills and limits this child to see what a dying writer leaves on disk.
add_executable(StoreChild ${CMAKE_CURRENT_LIST_DIR}/StoreChild.cpp)
target_link_libraries(StoreChild PRIVATE velkaro_core)
velkaro_warnings(StoreChild)
add_dependencies(TestRecordStore StoreChild)
target_compile_definitions(TestRecordStore PRIVATE STORE_CHILD="$<TARGET_FILE:StoreChild>")

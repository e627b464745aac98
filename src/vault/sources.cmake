velkaro_core(Sodium.cpp GuardedMemory.cpp SecretBytes.cpp GuardedBuffer.cpp SealedSecret.cpp RandomSource.cpp ProcessHardening.cpp)
velkaro_core(StoreStatus.cpp AtomicFile.cpp FileLock.cpp DiskState.cpp RunDirectory.cpp BackupFolder.cpp)
velkaro_core(KdfCost.cpp Argon2id.cpp Argon2Compress.cpp StoreHeader.cpp StoreBody.cpp StoreSeal.cpp RecordStore.cpp RetiredKeys.cpp PlainFile.cpp)
# The key derivation runs at the build's full cost in every test and end-to-end run: optimised in debug and
# sanitizer builds too, where unoptimised it takes seconds a login.
set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/Argon2Compress.cpp ${CMAKE_CURRENT_LIST_DIR}/Argon2id.cpp
    PROPERTIES COMPILE_OPTIONS "$<$<AND:$<CONFIG:Debug>,$<NOT:$<CXX_COMPILER_ID:MSVC>>>:-O2>")

velkaro_core(Sodium.cpp GuardedMemory.cpp SecretBytes.cpp GuardedBuffer.cpp SealedSecret.cpp RandomSource.cpp ProcessHardening.cpp)
velkaro_core(StoreStatus.cpp AtomicFile.cpp FileLock.cpp DiskState.cpp RunDirectory.cpp BackupFolder.cpp)
velkaro_core(KdfCost.cpp Argon2id.cpp StoreHeader.cpp StoreBody.cpp StoreSeal.cpp RecordStore.cpp RetiredKeys.cpp PlainFile.cpp)
velkaro_core(ConflictCopies.cpp)

velkaro_test(TestWindowSet.cpp LABELS files)
velkaro_test(TestLock.cpp LABELS files)
velkaro_test(TestAccessibility.cpp LABELS files)
# The scrubbing of freed memory, linked in as the program has it.
velkaro_test(TestScrubFreedMemory.cpp)
target_sources(TestScrubFreedMemory PRIVATE ${PROJECT_SOURCE_DIR}/src/app/ScrubFreedMemory.cpp)
velkaro_test(TestStoreSync.cpp LABELS files)
velkaro_test(TestDataFolder.cpp LABELS files)

velkaro_test(TestEntryStore.cpp LABELS files)
velkaro_test(TestTableSearch.cpp)
velkaro_test(TestSearchPanel.cpp)
velkaro_test(TestMainWindow.cpp LABELS files)
# The save that loses to a password change meets another program's change, made by this child.
add_dependencies(TestMainWindow CrashChild)
target_compile_definitions(TestMainWindow PRIVATE CRASH_CHILD="$<TARGET_FILE:CrashChild>")
velkaro_test(TestStoreVersions.cpp LABELS files)
velkaro_test(TestVersionsWindow.cpp LABELS files)

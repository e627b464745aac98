velkaro_core(
    RecordStore.cpp
    RunDirectory.cpp
)
velkaro_ui(
    MessageBoxEx.cpp
)

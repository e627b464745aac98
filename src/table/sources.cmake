velkaro_core(
)
velkaro_ui(
)
velkaro_core(EntryTable.cpp)
velkaro_core(EntryStore.cpp)
velkaro_core(TableActions.cpp)

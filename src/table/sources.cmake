velkaro_core(
)
velkaro_ui(
)
velkaro_core(EntryTable.cpp)
velkaro_core(EntryStore.cpp FieldWidths.cpp)
velkaro_core(TableActions.cpp)
velkaro_core(TextExchange.cpp TableSearch.cpp PanelDocking.cpp)
velkaro_ui(ExchangeFlow.cpp SearchPanel.cpp)
velkaro_core(CategorySort.cpp PinyinTable.cpp CategoryChecks.cpp)
velkaro_ui(SortButton.cpp)
velkaro_ui(MainWindow.cpp)
velkaro_ui(EntryGrid.cpp EntryTableDelegate.cpp)

velkaro_core(ConflictFold.cpp EntryStore.cpp NotebookStore.cpp StoreMerge.cpp StoreVersions.cpp TableSearch.cpp PanelDocking.cpp RowFilter.cpp)
velkaro_ui(ConflictWindow.cpp MainWindow.cpp SearchPanel.cpp SortFlow.cpp VersionsWindow.cpp TableFilter.cpp)

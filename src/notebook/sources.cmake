velkaro_core(EntryStore.cpp StoreMerge.cpp StoreVersions.cpp TableSearch.cpp PanelDocking.cpp)
velkaro_ui(MainWindow.cpp SearchPanel.cpp SortButton.cpp VersionsWindow.cpp)

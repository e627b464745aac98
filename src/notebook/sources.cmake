velkaro_core(EntryStore.cpp StoreVersions.cpp TableSearch.cpp PanelDocking.cpp)
velkaro_ui(MainWindow.cpp SearchPanel.cpp SortButton.cpp VersionsWindow.cpp)

velkaro_core(Session.cpp SettingsFile.cpp UsageFigures.cpp EntryStoreFile.cpp DataFolder.cpp)

velkaro_core(
    Session.cpp
)
velkaro_ui(
)
velkaro_core(SettingsFile.cpp)
velkaro_ui(WindowSet.cpp)

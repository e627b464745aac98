velkaro_core(
)
velkaro_ui(
)
velkaro_core(EdgeAutoHide.cpp)
velkaro_ui(EdgeAutoHider.cpp)
velkaro_core(CounterPage.cpp Autorun.cpp)
velkaro_ui(UsageCounter.cpp)
velkaro_ui(SettingsWindow.cpp)
velkaro_core(IdleWatcher.cpp LockSettings.cpp AutoTypeSettings.cpp)
velkaro_ui(ScreenLockListener.cpp)

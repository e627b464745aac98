velkaro_test(TestEdgeAutoHide.cpp)
velkaro_test(TestUsageCounter.cpp)
velkaro_test(TestSettingsWindow.cpp)
velkaro_test(TestLockTriggers.cpp)

velkaro_test(TestEdgeAutoHide.cpp LABELS files)
velkaro_test(TestUsageCounter.cpp LABELS files)
velkaro_test(TestSettingsWindow.cpp LABELS files)
velkaro_test(TestLockTriggers.cpp LABELS files)

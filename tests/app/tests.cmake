velkaro_test(TestWindowSet.cpp LABELS files)
velkaro_test(TestLock.cpp LABELS files)
velkaro_test(TestAccessibility.cpp LABELS files)

velkaro_test(TestEdgeAutoHide.cpp)
velkaro_test(TestUsageCounter.cpp)

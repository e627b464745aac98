velkaro_test(TestEdgeAutoHide.cpp)

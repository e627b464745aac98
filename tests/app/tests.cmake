velkaro_test(TestWindowSet.cpp)
velkaro_test(TestLock.cpp)
velkaro_test(TestAccessibility.cpp)

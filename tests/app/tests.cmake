velkaro_test(TestWindowSet.cpp)

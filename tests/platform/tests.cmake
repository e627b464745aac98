velkaro_test(TestSmoke.cpp)

velkaro_test(TestSmoke.cpp)
velkaro_test(TestCodepage.cpp)

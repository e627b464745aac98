velkaro_test(TestSettingsFile.cpp)
velkaro_test(TestWindowSet.cpp)

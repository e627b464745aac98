velkaro_test(TestSettingsFile.cpp)

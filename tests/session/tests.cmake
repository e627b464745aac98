velkaro_test(TestSettingsFile.cpp LABELS files)

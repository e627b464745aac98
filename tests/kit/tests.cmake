velkaro_test(TestWindowKit.cpp LABELS files)
velkaro_test(TestClipboard.cpp)

velkaro_test(TestWindowKit.cpp)
velkaro_test(TestClipboard.cpp)

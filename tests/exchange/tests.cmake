velkaro_test(TestTextExchange.cpp)
velkaro_test(TestCsvExchange.cpp)

velkaro_test(TestTextExchange.cpp LABELS files)
velkaro_test(TestCsvExchange.cpp LABELS files)

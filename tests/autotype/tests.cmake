velkaro_test(TestAutoTypeSequence.cpp)
velkaro_test(TestWindowMatch.cpp)
velkaro_test(TestAutoTyper.cpp LABELS files)

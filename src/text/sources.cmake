velkaro_core(Codepage.cpp PinyinTable.cpp PinyinReadings.cpp LooseMatch.cpp)

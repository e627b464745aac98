velkaro_core(Codepage.cpp PinyinTable.cpp)

velkaro_ui(WindowSet.cpp)

velkaro_ui(WindowSet.cpp SingleInstance.cpp Locker.cpp)

velkaro_core(AutoTypeSequence.cpp WindowMatch.cpp AutoTypeRun.cpp)
velkaro_ui(AutoTypeChooser.cpp AutoTyper.cpp DesktopKeyboards.cpp)
# The typing itself: through libxdo on X11, through SendInput on Windows.
if(WIN32)
    velkaro_ui(WindowsKeyboard.cpp)
else()
    velkaro_ui(X11Keyboard.cpp)
endif()

velkaro_ui(WindowEffect.cpp WindowFrame.cpp SkinnedWindow.cpp MessageBoxEx.cpp PasswordPrompt.cpp BalloonTip.cpp PopupMenu.cpp)
velkaro_ui(GridView.cpp RowSubsetModel.cpp FileDialogs.cpp BusyWork.cpp ShellOpen.cpp Clipboard.cpp QtTranslations.cpp)

velkaro_core(
)
velkaro_ui(
)
velkaro_core(AccountStore.cpp AccountRecord.cpp PasswordRules.cpp)
velkaro_ui(LoginWindow.cpp RegisterWindow.cpp PasswordStrengthNote.cpp LockWindow.cpp)

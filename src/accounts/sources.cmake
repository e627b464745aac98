velkaro_core(
)
velkaro_ui(
)
velkaro_core(AccountStore.cpp PasswordRules.cpp)

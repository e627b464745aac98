velkaro_test(TestAccountStore.cpp LABELS files)
velkaro_test(TestLoginRegister.cpp LABELS files)

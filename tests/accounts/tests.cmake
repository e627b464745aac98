velkaro_test(TestAccountStore.cpp)
velkaro_test(TestLoginRegister.cpp)

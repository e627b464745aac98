velkaro_test(TestAccountStore.cpp)

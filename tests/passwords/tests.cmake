velkaro_test(TestPasswordStrength.cpp)
velkaro_test(TestPasswordGenerator.cpp)
velkaro_test(TestPasswordHealth.cpp)
velkaro_test(TestGeneratorWindow.cpp)

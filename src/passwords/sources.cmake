velkaro_core(PasswordStrength.cpp PasswordGenerator.cpp LeakedPasswordList.cpp PasswordHealth.cpp OneTimeCode.cpp)
velkaro_ui(GeneratorWindow.cpp HealthReportWindow.cpp NotesWindow.cpp)

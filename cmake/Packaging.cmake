# Installation and the portable archive: the program keeps its files beside itself.
install(TARGETS Velkaro RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)

# Installation and the portable archive. The program keeps its files beside itself, so everything goes
# into one folder that runs from wherever it is unpacked.
install(TARGETS Velkaro RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
if(UNIX AND NOT APPLE)
    install(FILES packaging/velkaro.desktop packaging/velkaro.png packaging/velkaro.svg DESTINATION desktop)
endif()

set(CPACK_PACKAGE_NAME Velkaro)
set(CPACK_PACKAGE_VENDOR "The Velkaro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
include(CPack)

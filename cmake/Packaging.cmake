# Installation and the portable archive. The program keeps its files beside itself, so everything goes
# into one folder that runs from wherever it is unpacked.
install(TARGETS Velkaro RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.png" PATTERN "*.md")
# Qt's own Chinese texts (dialogs, context menus), which the program loads from beside itself first.
get_target_property(VELKARO_QMAKE Qt6::qmake IMPORTED_LOCATION)
execute_process(COMMAND ${VELKARO_QMAKE} -query QT_INSTALL_TRANSLATIONS OUTPUT_VARIABLE VELKARO_QT_TRANSLATIONS
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(EXISTS ${VELKARO_QT_TRANSLATIONS}/qtbase_zh_CN.qm)
    install(FILES ${VELKARO_QT_TRANSLATIONS}/qtbase_zh_CN.qm DESTINATION translations)
else()
    message(WARNING "qtbase_zh_CN.qm not found in '${VELKARO_QT_TRANSLATIONS}': Qt's dialogs stay in English")
endif()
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

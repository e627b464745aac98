# End-to-end runs of the real program under Xvfb; skipped (exit 77) only where Xvfb is missing. The program
# runs with the other tests' sanitizer settings (the scripts switch it to the X server), except strict string
# checks: libxkbcommon-x11 reads its bounded keymap strings with strndup, which they flag.
string(REPLACE "strict_string_checks=1" "strict_string_checks=0" VELKARO_E2E_ENV "${VELKARO_TEST_ENV}")
add_test(NAME E2EStart COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-start.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EStart PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 120
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2ETypicalRun COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-typical-run.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2ETypicalRun PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 240
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EPortableInstall COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-portable-install.sh ${CMAKE_BINARY_DIR})
set_tests_properties(E2EPortableInstall PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 120
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EGenerator COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-generator.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EGenerator PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EOneProgram COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-one-program.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EOneProgram PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 120
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
# `make run` starts the installed folder under run/, whose stores survive `make clean` (which removes build/).
add_test(NAME MakeRunStartsOutsideTheBuild
         COMMAND bash -c "make -n -s -C '${PROJECT_SOURCE_DIR}' run | tail -n 2 | tr '\\n' ' ' | grep -qx 'cmake --install build/dev --prefix run run/Velkaro '")
add_test(NAME E2EVersions COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-versions.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EVersions PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EAccessibility COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-accessibility.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EAccessibility PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 120
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2ENotes COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-notes.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2ENotes PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EUndo COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-undo.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EUndo PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EMerge COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-merge.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EMerge PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EFilter COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-filter.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EFilter PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
# Two Syncthing instances on 127.0.0.1 carry the stores between two run folders; skipped where the engine
# cannot start.
add_test(NAME E2ESync COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-sync.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2ESync PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 420
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EDataFolder COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-data-folder.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EDataFolder PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 180
                     ENVIRONMENT "${VELKARO_E2E_ENV}")
add_test(NAME E2EAutoType COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-autotype.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EAutoType PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 240
                     ENVIRONMENT "${VELKARO_E2E_ENV}")

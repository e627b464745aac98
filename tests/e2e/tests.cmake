# End-to-end runs of the real program under Xvfb; skipped (exit 77) only where Xvfb is missing.
add_test(NAME E2EStart COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e-start.sh $<TARGET_FILE:Velkaro>)
set_tests_properties(E2EStart PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 120
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;QT_LOGGING_RULES=qt.qpa.*=false")

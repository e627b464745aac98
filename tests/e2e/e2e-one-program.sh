#!/usr/bin/env bash
# One program per run folder: a second start while the first runs ends at once and leaves the first one's
# window as the only one; a run folder that other users may write is refused with a message.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"
e2e_start_program
notice=$(e2e_wait_window "提示 :")
e2e_key "$notice" Return
e2e_wait_window_gone "提示 :"
login=$(e2e_wait_window "登录")

(cd / && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$E2E_WORK/config" "$E2E_PROGRAM") \
    >>"$E2E_WORK/program.log" 2>&1 &
second=$!
second_ended() { [ ! -r "/proc/$second/status" ] || grep -q '^State:[[:space:]]*Z' "/proc/$second/status"; }
e2e_wait_for "$E2E_TIMEOUT" second_ended || e2e_fail "the second start did not end"
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || e2e_fail "the second start ended with status $status"
e2e_program_running || e2e_fail "the first program ended when the second started"
windows=$(e2e_windows_titled "登录" | wc -l)
[ "$windows" -eq 1 ] || e2e_fail "$windows login windows after the second start"
e2e_window_shown "$login" || e2e_fail "the first program's login window is not shown"
e2e_log "the second start ended and the first program's window stayed the only one"

e2e_click "$login" 350 12
e2e_wait_program_end || e2e_fail "the program did not end after its last window closed"

chmod o+w "$E2E_RUN"
e2e_start_program
refusal=$(e2e_wait_window "告警 :")
e2e_screenshot unsafe-folder
e2e_key "$refusal" Return
e2e_wait_program_end || e2e_fail "the program went on in a folder others may write"
[ "$E2E_APP_STATUS" -eq 1 ] || e2e_fail "the refused start ended with status $E2E_APP_STATUS"
e2e_no_window_titled "登录" || e2e_fail "a login window came up in a folder others may write"
e2e_log "a folder others may write is refused"

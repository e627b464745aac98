#!/usr/bin/env bash
# First start in an empty folder: the notice about the new account store, then the login window at its
# designed size; the register button swaps it for the registration window and closing that brings it back;
# closing the login window ends the run.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"
e2e_start_program

notice=$(e2e_wait_window "提示 :")
e2e_log "first-run notice is up: $(e2e_window_size "$notice")"
[ -f "$E2E_RUN/DL.edb" ] || e2e_fail "DL.edb was not made in the empty run folder"
e2e_screenshot first-run-notice
e2e_key "$notice" Return
e2e_wait_window_gone "提示 :"

login=$(e2e_wait_window "登录")
size=$(e2e_window_size "$login")
[ "$size" = "367x153" ] || e2e_fail "LoginWindow is $size, designed 367x153"
e2e_screenshot login-window
e2e_log "LoginWindow is up at $size"

# 按钮EX1_注册 at 275,83 (56 x 33): LoginWindow hides while RegisterWindow is open.
e2e_click "$login" 303 99
registration=$(e2e_wait_window "注册")
size=$(e2e_window_size "$registration")
[ "$size" = "357x166" ] || e2e_fail "RegisterWindow is $size, designed 357x166"
e2e_wait_window_gone "登录"
e2e_screenshot register-window
e2e_click "$registration" 340 12
e2e_wait_window_gone "注册"
login=$(e2e_wait_window "登录")
e2e_log "LoginWindow is back after RegisterWindow closed"

# Closing the only window ends the run, without a settings file.
e2e_click "$login" 350 12
e2e_wait_program_end || e2e_fail "the program did not end after its last window closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
[ ! -e "$E2E_RUN/M配置.ini" ] || e2e_fail "closing LoginWindow wrote the settings file"
e2e_log "passed"

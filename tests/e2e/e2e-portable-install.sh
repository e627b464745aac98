#!/usr/bin/env bash
# The installed program is a portable folder: installed into an empty folder it starts there, with its
# README and licence beside it, and makes its store in that folder, not in the build tree.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

build_dir=$1
e2e_setup "$build_dir/bin/Velkaro"
rm -f "$E2E_PROGRAM"
cmake --install "$build_dir" --prefix "$E2E_RUN" >"$E2E_WORK/install.log" 2>&1 ||
    { cat "$E2E_WORK/install.log" >&2; e2e_fail "cmake --install failed"; }
for f in Velkaro README.md LICENSE desktop/velkaro.desktop desktop/velkaro.png translations/qtbase_zh_CN.qm; do
    [ -e "$E2E_RUN/$f" ] || e2e_fail "the installed folder lacks $f"
done
E2E_PROGRAM="$E2E_RUN/Velkaro"
e2e_start_program

notice=$(e2e_wait_window "提示 :")
[ -f "$E2E_RUN/DL.edb" ] || e2e_fail "the installed program did not make DL.edb beside itself"
e2e_key "$notice" Return
e2e_wait_window_gone "提示 :"
login=$(e2e_wait_window "登录")
e2e_click "$login" 350 12
e2e_wait_program_end || e2e_fail "the program did not end after its last window closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
e2e_log "passed"

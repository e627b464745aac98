#!/usr/bin/env bash
# The stores in a data folder named by M配置.ini: registered and logged in there, nothing of them beside the
# program. A second program in another folder that names the same data folder is refused while the first
# runs, and so is a data folder that other users may write; neither leaves a login window.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"
data="$E2E_WORK/数据 文件夹"
mkdir -m 700 "$data"
# The settings file holds code-page text, as every other value of it.
printf '[数据文件夹]\n数据文件夹=%s\n' "$data" | iconv -f UTF-8 -t GB18030 >"$E2E_RUN/M配置.ini"

e2e_first_registration alice secret1
e2e_log_in alice secret1
[ -f "$data/DL.edb" ] || e2e_fail "no account store in the data folder"
[ -f "$data/alicedata.edb" ] || e2e_fail "no entry store in the data folder"
for name in DL.edb alicedata.edb 备份; do
    [ ! -e "$E2E_RUN/$name" ] || e2e_fail "$name lies beside the program"
done
e2e_log "registered and logged in with the stores in the data folder"

# Another copy of the program, in a folder of its own, told to use the same data folder.
other="$E2E_WORK/other"
mkdir -m 700 "$other"
cp "$E2E_PROGRAM" "$other/"
cp "$E2E_RUN/M配置.ini" "$other/"
first_pid=$E2E_APP_PID
E2E_PROGRAM="$other/$(basename "$E2E_PROGRAM")"
e2e_start_program
e2e_answer "告警 :" Return
e2e_wait_program_end || e2e_fail "the second program went on in a data folder the first one uses"
[ "$E2E_APP_STATUS" -eq 1 ] || e2e_fail "the refused start ended with status $E2E_APP_STATUS"
E2E_APP_PID=$first_pid
e2e_no_window_titled "登录" || e2e_fail "a login window came up beside the first program"
e2e_program_running || e2e_fail "the first program ended when the second was refused"
e2e_log "a second program on the same data folder is refused"

# The close button, again when a click came while the refusal box still held the pointer (a loaded machine).
for try in 1 2 3; do
    e2e_click "$main" $((1089 - 18)) 14
    e2e_wait_for 5 e2e_program_ended && break
done
e2e_wait_program_end || e2e_fail "the first program did not end; visible: $(e2e_list_windows)"

chmod o+w "$data"
e2e_start_program
e2e_answer "告警 :" Return
e2e_wait_program_end || e2e_fail "the program went on in a data folder others may write"
[ "$E2E_APP_STATUS" -eq 1 ] || e2e_fail "the refused start ended with status $E2E_APP_STATUS"
e2e_no_window_titled "登录" || e2e_fail "a login window came up with a data folder others may write"
e2e_log "a data folder others may write is refused"

#!/usr/bin/env bash
# A store changed by another computer, merged by pointer and keyboard: the first run saves one entry, then
# changes its password and saves again as the other computer would; that store is put aside and the first
# one put back. The second run reads it, changes the same password another way, and finds the other
# computer's store in its place when it saves: the changed-on-disk question's default "合并" opens the
# conflict window, whose cancel leaves the store as it is; the next save takes the file's version there, and
# "完成合并" saves it with "保存成功".
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"

ACCOUNT=alice
PASSWORD=secret1

click_cell() { e2e_click "$main" "$(e2e_cell_x "$2")" "$(e2e_cell_y "$1")"; }
type_into_cell() {
    click_cell "$1" "$2"
    e2e_type "$main" "$3"
    e2e_key "$main" Return
}
press_export() { e2e_click "$main" 80 489; }
press_import() { e2e_click "$main" 200 489; }
press_read() { e2e_click "$main" 673 490; }
press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }
# The save's first question; a click that comes while the file dialog before it lets the pointer go is made again.
save_and_confirm() {
    e2e_click_until_window "$main" 782 490 "提示" # 保存
    e2e_answer "提示" space                        # "确认保存", the focused first button
}

entries_text() {
    local cell
    for cell in "$@"; do printf '%s--' "$cell"; done | iconv -f UTF-8 -t GB18030
}
ENTRY=(中国银行 zhangsan bank8888 13800000001 zs@example.com 110101199001011234 张三 www.bank.example.cn)

# --- The first run: the store as both computers had it, then the other computer's save -------------------
e2e_first_registration "$ACCOUNT" "$PASSWORD"
e2e_log_in "$ACCOUNT" "$PASSWORD"
e2e_measure_body_top "$main"
e2e_toggle_hide_box "$main"

store="$E2E_RUN/${ACCOUNT}data.edb"
entries_text "${ENTRY[@]}" >"$E2E_WORK/entry.txt"
press_import
e2e_file_dialog "打开" "$E2E_WORK/entry.txt"
save_and_confirm
e2e_answer "提示 :" Return # "保存成功"
cp "$store" "$E2E_WORK/common.edb"
type_into_cell 1 4 theirs777
save_and_confirm
e2e_answer "提示 :" Return
cp "$store" "$E2E_WORK/theirs.edb"
cmp -s "$E2E_WORK/common.edb" "$E2E_WORK/theirs.edb" && e2e_fail "the second save left the store as it was"
press_close "$main"
e2e_wait_program_end || e2e_fail "the first run did not end"
cp "$E2E_WORK/common.edb" "$store"
e2e_log "the common store and the other computer's are ready"

# --- The second run: this computer's change, and the other computer's store arriving meanwhile -----------
e2e_start_program
e2e_log_in "$ACCOUNT" "$PASSWORD"
press_read
e2e_toggle_hide_box "$main"
type_into_cell 1 4 mine555
cp "$E2E_WORK/theirs.edb" "$store"

# The question's default is 合并; a conflict window comes up with its designed size. The box and the window
# may take a moment, so each step waits for what it expects and the window's buttons are clicked again
# while what they do has not shown.
open_conflicts() {
    save_and_confirm
    e2e_answer "提示" Return # the changed-on-disk question, answered with its default button
    conflicts=$(e2e_wait_window "合并冲突")
    e2e_wait_settled "$conflicts"
    [ "$(e2e_window_size "$conflicts")" = 640x394 ] || e2e_fail "the conflict window is $(e2e_window_size "$conflicts")"
}
conflicts_gone() { e2e_no_window_titled "合并冲突"; }
success_shown() { [ -n "$(e2e_windows_titled "提示 :")" ]; }

open_conflicts
for try in 1 2 3; do
    e2e_click "$conflicts" 580 372 # 按钮EX取消合并
    e2e_wait_for 3 conflicts_gone && break
done
conflicts_gone || e2e_fail "the conflict window stayed after 取消"
cmp -s "$store" "$E2E_WORK/theirs.edb" || e2e_fail "a cancelled merge changed the store"
e2e_log "cancelled: the store is the other computer's, untouched"

open_conflicts
e2e_click "$conflicts" 478 336 # 按钮EX用文件中的
for try in 1 2 3; do
    e2e_click "$conflicts" 478 372 # 按钮EX完成合并, usable once the row has its choice
    e2e_wait_for 3 success_shown && break
    e2e_click "$conflicts" 478 336
done
e2e_answer "提示 :" Return # "保存成功"
e2e_wait_window_gone "合并冲突"
cmp -s "$store" "$E2E_WORK/theirs.edb" && e2e_fail "the merge saved nothing"

press_export
e2e_file_dialog "另存为" "$E2E_WORK/after.txt"
e2e_answer "提示" Return
ENTRY[2]=theirs777
entries_text "${ENTRY[@]}" >"$E2E_WORK/expected.txt"
cmp "$E2E_WORK/expected.txt" "$E2E_WORK/after.txt" ||
    e2e_fail "the table after the merge: $(iconv -f GB18030 -t UTF-8 "$E2E_WORK/after.txt")"
e2e_log "the file's version was chosen, merged and saved"

press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end when MainWindow closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
e2e_log "passed"

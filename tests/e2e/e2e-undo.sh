#!/usr/bin/env bash
# Undo and the question before an unsaved close, by pointer and keyboard, read back through AT-SPI: import
# three entries, delete the middle one from the row menu; Ctrl+Z brings it back, Ctrl+Y and Ctrl+Shift+Z delete
# it again. Then the title bar's close asks whether to save: "取消" keeps the window and its rows, and
# "不保存退出" ends the program with the store as it was.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"
QUERY="${BASH_SOURCE[0]%/*}/atspi-query.py"

e2e_setup "$1"
e2e_accessibility_bus

ACCOUNT=undoer
PASSWORD=secret1

close_question_shows() {
    local labels
    labels=$(/usr/bin/python3 "$QUERY" labels "提示" 2>/dev/null) || return 1
    grep -qxF "表格中有未保存的修改。是否在退出前保存？" <<<"$labels"
}
press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }

e2e_first_registration "$ACCOUNT" "$PASSWORD"
login=$(e2e_wait_window "登录")
e2e_click "$login" 168 100 # 编辑框EX_密码
e2e_type "$login" "$PASSWORD"
e2e_key "$login" Return
main=$(e2e_wait_window "Velkaro")
e2e_wait_window_gone "登录"
e2e_wait_geometry "$main" "50 50 1089 538"
e2e_measure_body_top "$main"
e2e_toggle_hide_box "$main" # passwords shown: the row menu offers 删除
store="$E2E_RUN/${ACCOUNT}data.edb"
store_before=$(stat -c '%.9Y %i %s' "$store" 2>/dev/null || echo none)

for row in "网站 first pw-1" "邮箱 second pw-2" "银行 third pw-3"; do
    read -r category account pass <<<"$row"
    printf '%s--%s--%s------------' "$category" "$account" "$pass"
done | iconv -f UTF-8 -t GB18030 >"$E2E_WORK/three.txt"
e2e_click "$main" 200 489 # 按钮EX1导入账号密码
e2e_file_dialog "打开" "$E2E_WORK/three.txt"
e2e_expect_accounts "first second third" "the import"
e2e_log "three rows imported"

# --- Undo and redo --------------------------------------------------------------------------------------
e2e_choose_row_menu_item "$main" 2 1 4 # 删除 of 删除, 生成密码, 备注…, 自动输入
e2e_expect_accounts "first third" "the row menu's 删除"
e2e_key "$main" ctrl+z
e2e_expect_accounts "first second third" "Ctrl+Z after the delete"
e2e_key "$main" ctrl+y
e2e_expect_accounts "first third" "Ctrl+Y"
e2e_key "$main" ctrl+z
e2e_expect_accounts "first second third" "Ctrl+Z once more"
e2e_key "$main" ctrl+shift+z
e2e_expect_accounts "first third" "Ctrl+Shift+Z"
e2e_key "$main" ctrl+z
e2e_expect_accounts "first second third" "Ctrl+Z the third time"
e2e_log "the deleted row came back, went and came back"

# --- The question before an unsaved close ---------------------------------------------------------------
press_close "$main"
e2e_wait_window "提示" >/dev/null
e2e_wait_for 10 close_question_shows ||
    e2e_fail "the close asked \"$(/usr/bin/python3 "$QUERY" labels "提示" 2>&1)\""
e2e_screenshot close-question
e2e_press_in_box "$QUERY" "提示" "取消"
e2e_window_shown "$main" || e2e_fail "取消 closed the main window"
e2e_expect_accounts "first second third" "after 取消"
e2e_log "取消 keeps the window and its rows"

press_close "$main"
e2e_wait_for 10 close_question_shows || e2e_fail "the second close did not ask"
e2e_press_in_box "$QUERY" "提示" "不保存退出"
e2e_wait_program_end || e2e_fail "the program did not end after 不保存退出"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
[ "$(stat -c '%.9Y %i %s' "$store" 2>/dev/null || echo none)" = "$store_before" ] ||
    e2e_fail "不保存退出 changed the store"
e2e_log "passed"

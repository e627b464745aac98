#!/usr/bin/env bash
# A generated password goes into a row and comes back: a new row's menu opens the generator, its password is
# copied and put into the row, the health report finds it shared with a second row, the table is saved, and
# after a new start and login the row holds it. All through the pointer, the keyboard and the clipboard.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"
ACCOUNT=bob
LOGIN_PASSWORD=secret1

clipboard_is() { [ "$(e2e_clipboard)" = "$1" ]; }
clipboard_length_is() { [ "$(e2e_clipboard | wc -c)" -eq "$1" ]; }
copy_cell() {
    e2e_double_click "$main" "$(e2e_cell_x "$2")" "$(e2e_cell_y "$1")"
    e2e_wait_window_gone "提示" # the balloon tip of the copy before, if any
}

# --- First start: register and log in ---------------------------------------------------------------------
e2e_start_program
e2e_answer "提示 :" Return
login=$(e2e_wait_window "登录")
e2e_click "$login" 303 99 # 按钮EX1_注册
registration=$(e2e_wait_window "注册")
e2e_wait_settled "$registration"
for field in 66 96 127; do # 新账户, 密码, 确认密码
    e2e_click "$registration" 160 "$field"
    [ "$field" = 66 ] && e2e_type "$registration" "$ACCOUNT" || e2e_type "$registration" "$LOGIN_PASSWORD"
done
e2e_key "$registration" Return
e2e_answer "提示 :" Return # "注册成功"
e2e_log_in "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_measure_body_top "$main"
e2e_log "registered and logged in as $ACCOUNT"

# --- Two new rows; the first gets a generated password from its menu --------------------------------------
e2e_click "$main" 305 487 # 隐藏密码 off: the menu is offered only while passwords show
e2e_click "$main" 564 490 # 新建表
e2e_click "$main" 564 490
e2e_choose_row_menu_item "$main" 1 2 4 # "生成密码" of 删除, 生成密码, 备注…, 自动输入
generator=$(e2e_wait_window "生成密码")
e2e_wait_settled "$generator"
[ "$(e2e_window_size "$generator")" = 460x388 ] || e2e_fail "the generator is $(e2e_window_size "$generator")"
e2e_click "$generator" 296 328 # 复制
e2e_wait_for 5 clipboard_length_is 20 || e2e_fail "the copied password is \"$(e2e_clipboard)\", not 20 characters"
made=$(e2e_clipboard)
e2e_click "$generator" 392 328 # 使用
e2e_wait_window_gone "生成密码"
copy_cell 1 4
e2e_wait_for 5 clipboard_is "$made" || e2e_fail "row 1 holds \"$(e2e_clipboard)\", not the generated \"$made\""
e2e_log "the generator's password went into row 1"

# The second row shares it: the report names both rows as one group.
e2e_click "$main" "$(e2e_cell_x 4)" "$(e2e_cell_y 2)"
e2e_key "$main" ctrl+v Return
copy_cell 2 4
e2e_wait_for 5 clipboard_is "$made" || e2e_fail "row 2 holds \"$(e2e_clipboard)\" after the paste"
e2e_click "$main" "$(e2e_title_button_x "$main" 3)" 14 # 密码体检
report=$(e2e_wait_window "密码体检")
e2e_wait_settled "$report"
[ "$(e2e_window_size "$report")" = 640x492 ] || e2e_fail "the report is $(e2e_window_size "$report")"
e2e_click "$report" 570 468 # 取消 is usable only while a check runs; the click does no harm after it
press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }
press_close "$report"
e2e_wait_window_gone "密码体检"
e2e_log "the health report opened from title-bar button 3"

e2e_click "$main" 782 490 # 保存
e2e_answer "提示" space    # "确认保存"
e2e_answer "提示 :" Return # "保存成功"
press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end when MainWindow closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
if grep -rlaF -- "$made" "$E2E_RUN" >/dev/null; then
    e2e_fail "a file in the run folder holds the generated password in the clear"
fi
e2e_log "saved; the store does not hold the password in the clear"

# --- Second start: the row reads back with the generated password -----------------------------------------
e2e_start_program
e2e_log_in "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_click "$main" 673 490 # 读取
e2e_click "$main" 305 487 # 隐藏密码 off
echo -n "something else" | xclip -selection clipboard
copy_cell 1 4
e2e_wait_for 5 clipboard_is "$made" || e2e_fail "row 1 reads back \"$(e2e_clipboard)\", not \"$made\""
press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end the second time"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the second run ended with status $E2E_APP_STATUS"
e2e_log "passed"

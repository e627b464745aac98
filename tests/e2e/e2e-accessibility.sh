#!/usr/bin/env bash
# What a screen reader hears, read through AT-SPI from the real program under Xvfb: every input box of the
# login and registration windows is named by its label, and the rows selected in the grid are the rows the
# accessibility interface reports as selected, cell by cell.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"
QUERY="${BASH_SOURCE[0]%/*}/atspi-query.py"

e2e_setup "$1"
e2e_accessibility_bus
e2e_start_program

entries_are() { [ "$(/usr/bin/python3 "$QUERY" entries "$1" 2>/dev/null)" = "$2" ]; }
expect_entries() {
    e2e_wait_for 10 entries_are "$1" "$2" ||
        e2e_fail "$1: the reader hears \"$(/usr/bin/python3 "$QUERY" entries "$1" 2>&1)\", expected \"$2\""
}
selected_are() { [ "$(/usr/bin/python3 "$QUERY" selected Velkaro 2>/dev/null)" = "$1" ]; }
expect_selected() {
    e2e_wait_for 5 selected_are "$1" ||
        e2e_fail "$2: reported selected \"$(/usr/bin/python3 "$QUERY" selected Velkaro 2>&1)\", expected \"$1\""
}
click_row() {
    local point
    point=$(/usr/bin/python3 "$QUERY" cell Velkaro "$1" 3) || e2e_fail "no cell of row $1 on the accessibility bus"
    e2e_move_pointer ${point% *} ${point#* }
    xdotool click 1
}

notice=$(e2e_wait_window "提示 :")
e2e_key "$notice" Return
login=$(e2e_wait_window "登录")
e2e_wait_settled "$login"
expect_entries "登录" $'text\t账户：\npassword text\t密码：'

e2e_click "$login" 303 99 # 按钮EX1_注册
registration=$(e2e_wait_window "注册")
e2e_wait_settled "$registration"
expect_entries "注册" $'text\t新账户：\npassword text\t密码：\npassword text\t确认密码：'
e2e_log "the input boxes carry their labels"

e2e_register "$registration" reader "Reader-2024"
login=$(e2e_wait_window "登录")
e2e_click "$login" 168 100 # 编辑框EX_密码
e2e_type "$login" "Reader-2024"
e2e_key "$login" Return
main=$(e2e_wait_window "Velkaro")
e2e_wait_window_gone "登录"
e2e_wait_geometry "$main" "50 50 1089 538"

e2e_toggle_hide_box "$main" # passwords shown, so rows can be added
for _ in 1 2 3; do e2e_click "$main" 564 490; done # 按钮EX1新建
expect_selected "" "three new rows"
click_row 2
expect_selected "2" "a press on row 2 selects it"
click_row 3
expect_selected "2 3" "a press on row 3 adds it"
click_row 2
expect_selected "3" "a press on a selected row unselects it"
e2e_log "the reader hears the rows the grid shows selected"

e2e_click "$main" $((1089 - 18)) 14 # the title bar's close button
e2e_press_in_box "$QUERY" "提示" "不保存退出" # the three new rows are unsaved
e2e_wait_program_end || e2e_fail "the program did not end after its last window closed"
e2e_log "passed"

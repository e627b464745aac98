#!/usr/bin/env bash
# The typical run of a new user, by pointer and keyboard, checked through what the user sees (windows, their
# titles and places, highlighted rows, the clipboard) and the files the program writes: first start in an
# empty folder, register, log in remembering the account, import a text file, read, unmask, edit, add a row,
# search, sort, copy a cell, lock and unlock with the rows unsaved, export, save, let the window slide away at
# the left edge and come back, switch autostart on and off, change the password, close; then start again,
# find the account remembered, see the old password refused, log in with the new one, read and export the
# same entries.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"

ACCOUNT=alice
FIRST_PASSWORD=secret1
NEW_PASSWORD=newpass2
SELECTED_ROW=3875D7 # the table's highlight colour

click_cell() { e2e_click "$main" "$(e2e_cell_x "$2")" "$(e2e_cell_y "$1")"; }

# Typing into the current cell replaces its text in place; Return ends the edit.
type_into_cell() {
    click_cell "$1" "$2"
    e2e_type "$main" "$3"
    e2e_key "$main" Return
}

# The rows (1..$1) whose number cell shows the highlight, as "2 4".
highlighted_rows() {
    local rows=$1 r shot="$E2E_WORK/rows.png" found=""
    import -window "$main" "$shot" 2>/dev/null
    for ((r = 1; r <= rows; r++)); do
        [ "$(convert "$shot" -format "%[hex:p{$((E2E_GRID_X + 4)),$(e2e_cell_y "$r")}]" info:)" = "$SELECTED_ROW" ] &&
            found="$found $r"
    done
    echo "${found# }"
}
highlight_is() { [ "$(highlighted_rows "$1")" = "$2" ]; }
expect_highlight() {
    e2e_wait_for 5 highlight_is "$1" "$2" || e2e_fail "$3: highlighted rows \"$(highlighted_rows "$1")\", expected \"$2\""
}

# MainWindow's buttons, at the centres of their designed rectangles.
press_export() { e2e_click "$main" 80 489; }
press_import() { e2e_click "$main" 200 489; }
toggle_hide_box() { e2e_toggle_hide_box "$main"; }
press_new_row() { e2e_click "$main" 564 490; }
press_read() { e2e_click "$main" 673 490; }
press_save() { e2e_click "$main" 782 490; }
press_sort() { e2e_click "$main" 1002 490; }
# Title bar: the close button (32 wide, 2 from the right edge), and title-bar button 1 just left of it.
press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }
press_settings() { e2e_click "$main" $((1089 - 2 - 32 - 20)) 14; }
press_lock() { e2e_click "$main" "$(e2e_title_button_x "$main" 4)" 14; } # "锁定"

main_geometry() { e2e_window_geometry "$main"; }
main_left_is() { [ "$(main_geometry | cut -d' ' -f1)" = "$1" ]; }

# The search panel's native window may be made anew while the program runs; it is found by its title.
panel_geometry() {
    local ids id
    ids=$(e2e_windows_titled "搜索")
    id=${ids%%$'\n'*}
    [ -n "$id" ] && e2e_window_geometry "$id" || echo "not shown"
}

# The search panel is docked at MainWindow's right edge: its right edge is MainWindow's (within a pixel).
panel_width_is() {
    local px py pw ph mx my mw mh
    read -r px py pw ph <<<"$(panel_geometry)"
    [ -n "$ph" ] || return 1
    read -r mx my mw mh <<<"$(main_geometry)"
    [ "$pw" = "$1" ] && [ $((px + pw)) -ge $((mx + mw - 1)) ] && [ $((px + pw)) -le $((mx + mw)) ]
}
expect_panel_width() {
    e2e_wait_for 5 panel_width_is "$1" ||
        e2e_fail "$2: search panel at \"$(panel_geometry)\", MainWindow at \"$(main_geometry)\""
}

login_with() {
    local login=$1 password=$2
    e2e_click "$login" 168 100 # 编辑框EX_密码
    e2e_key "$login" ctrl+a
    e2e_type "$login" "$password"
    e2e_key "$login" Return
}

# Every cell followed by "--", rows one after another, in GBK.
entries_text() {
    local cell
    for cell in "$@"; do printf '%s--' "$cell"; done | iconv -f UTF-8 -t GB18030
}

# --- First start in an empty folder ----------------------------------------------------------------------
e2e_start_program
e2e_wait_window "提示 :" >/dev/null
[ -f "$E2E_RUN/DL.edb" ] || e2e_fail "the first start made no account store"
e2e_answer "提示 :" Return

login=$(e2e_wait_window "登录")
e2e_wait_settled "$login"
[ "$(e2e_window_size "$login")" = 367x153 ] || e2e_fail "LoginWindow is $(e2e_window_size "$login")"
e2e_log "first-run notice dismissed, LoginWindow up"

# --- Registration ----------------------------------------------------------------------------------------
e2e_click "$login" 303 99 # 按钮EX1_注册
registration=$(e2e_wait_window "注册")
e2e_wait_settled "$registration"
e2e_wait_window_gone "登录"
e2e_register "$registration" "$ACCOUNT" "$FIRST_PASSWORD"
e2e_wait_window_gone "注册"
[ -f "$E2E_RUN/${ACCOUNT}data.edb" ] || e2e_fail "registration made no entry store for $ACCOUNT"
login=$(e2e_wait_window "登录")
e2e_log "registered $ACCOUNT; LoginWindow is back"

# --- Login with the account remembered -------------------------------------------------------------------
e2e_click "$login" 168 60 # 编辑框EX_账户 (registration filled it in; type it anyway)
e2e_key "$login" ctrl+a
e2e_type "$login" "$ACCOUNT"
e2e_click "$login" 60 136 # 选择框EX1 "是否保存账号"
login_with "$login" "$FIRST_PASSWORD"
welcome=$(e2e_wait_window "提示 :") # "登录成功", closing by itself after 3 s
main=$(e2e_wait_window "Velkaro")
e2e_wait_id_gone "$welcome" 10
e2e_wait_window_gone "登录"
e2e_wait_geometry "$main" "50 50 1089 538"
settings_file="$E2E_RUN/M配置.ini"
e2e_wait_for 5 e2e_file_has_gbk_line "$settings_file" "是否保存=是" || e2e_fail "the remember choice is not in M配置.ini"
e2e_file_has_gbk_line "$settings_file" "[账号]" && e2e_file_has_gbk_line "$settings_file" "账号=$ACCOUNT" ||
    e2e_fail "M配置.ini does not hold the account name: $(iconv -f GB18030 -t UTF-8 "$settings_file")"
e2e_log "logged in; MainWindow at its designed place and size"

e2e_measure_body_top "$main"
e2e_click "$main" 540 14 # the title bar: MainWindow takes the focus and shows its search panel
expect_panel_width 20 "collapsed after login"

# --- Import a prepared text file, read, unmask -----------------------------------------------------------
import_file="$E2E_WORK/import.txt"
entries_text \
    中国银行 zhangsan bank8888 13800000001 zs@example.com 110101199001011234 张三 www.bank.example.cn \
    apple appleuser Apple2024 13900000002 ap@example.com 110101199202022345 李四 https://appleid.example.com \
    邮箱 mailbox mail5555 "" mb@example.com "" "" mail.example.com \
    Bank bankuser Bank7777 13700000003 bk@example.com 110101199303033456 王五 http://bank.example.com \
    >"$import_file"
press_import
e2e_file_dialog "打开" "$import_file"
press_read # the new account's store is still empty: nothing is added
toggle_hide_box
e2e_log "imported four entries, read, passwords shown"

# --- Edit in place, add a row ----------------------------------------------------------------------------
type_into_cell 3 5 13600000004 # an empty cell
type_into_cell 3 3 mailuser    # typing replaces "mailbox"
press_new_row
type_into_cell 5 2 github
type_into_cell 5 3 gituser
type_into_cell 5 4 'Git#Pass99'
e2e_log "edited two cells and typed a new row"

# --- Search in the docked panel --------------------------------------------------------------------------
read -r px py pw ph <<<"$(panel_geometry)"
e2e_move_pointer $((px + pw / 2)) $((py + ph / 2))
expect_panel_width 380 "under the pointer"
panel=$(e2e_wait_window "搜索")
e2e_click "$panel" 150 41 # 编辑框EX1搜索框
e2e_type "$panel" bank    # rows 1 (bank8888) and 4 (bankuser, bank.example.com); not Bank7777 alone
e2e_click "$panel" 290 41 # 按钮EX1搜索
expect_highlight 5 "1" "search for bank"
e2e_click "$panel" 280 111 # 按钮EX1下一个
expect_highlight 5 "4" "next match"
e2e_click "$panel" 280 111
expect_highlight 5 "1" "next match wraps round after two"
e2e_click "$panel" 182 111 # 按钮EX1上一个
expect_highlight 5 "4" "previous match wraps round"
e2e_pointer_to "$main" 540 300
expect_panel_width 20 "collapsed with the pointer back on MainWindow"
e2e_log "search found rows 1 and 4 and stepped between them"

# --- Sort, copy a cell -----------------------------------------------------------------------------------
press_sort # ascending by initial: apple A, Bank B, github G, 邮箱 Y, 中国银行 Z
expect_highlight 5 "" "the rebuilt rows are all unselected after the sort"
e2e_double_click "$main" "$(e2e_cell_x 3)" "$(e2e_cell_y 3)"
clipboard_holds() { [ "$(e2e_clipboard)" = "$1" ]; }
e2e_wait_for 5 clipboard_holds gituser || e2e_fail "the clipboard holds \"$(e2e_clipboard)\", not gituser"
tip=$(e2e_wait_window "提示") # the balloon tip, just right of the pointer
read -r tx ty tw th <<<"$(e2e_window_geometry "$tip")"
eval "$(xdotool getmouselocation --shell)"
[ "$tx" -eq $((X + 5)) ] && [ "$ty" -eq "$Y" ] ||
    e2e_fail "the balloon tip is at $tx,$ty (${tw}x$th), the pointer at $X,$Y"
e2e_wait_id_gone "$tip" 5
e2e_log "sorted; a double-click put the cell on the clipboard"

# --- Lock with unsaved rows, a wrong password, the right one ---------------------------------------------
selected_before_lock=$(highlighted_rows 5)
press_lock
locked=$(e2e_wait_window "已锁定")
e2e_wait_settled "$locked"
[ "$(e2e_window_size "$locked")" = 367x153 ] || e2e_fail "the lock window is $(e2e_window_size "$locked")"
e2e_wait_id_gone "$main"
e2e_wait_window_gone "搜索"
login_with "$locked" wrong-password
e2e_answer "告警 :" Return # "密码或账户错误"
e2e_window_shown "$main" && e2e_fail "a wrong password unlocked"
login_with "$locked" "$FIRST_PASSWORD"
e2e_wait_id_gone "$locked"
main=$(e2e_wait_window "Velkaro")
e2e_wait_geometry "$main" "50 50 1089 538"
expect_highlight 5 "$selected_before_lock" "the selection comes back from the lock"
e2e_log "locked by the title-bar button, refused a wrong password, unlocked with the right one"

# --- Export, save ----------------------------------------------------------------------------------------
expected="$E2E_WORK/expected.txt"
entries_text \
    apple appleuser Apple2024 13900000002 ap@example.com 110101199202022345 李四 https://appleid.example.com \
    Bank bankuser Bank7777 13700000003 bk@example.com 110101199303033456 王五 http://bank.example.com \
    github gituser 'Git#Pass99' "" "" "" "" "" \
    邮箱 mailuser mail5555 13600000004 mb@example.com "" "" mail.example.com \
    中国银行 zhangsan bank8888 13800000001 zs@example.com 110101199001011234 张三 www.bank.example.cn \
    >"$expected"
first_export="$E2E_WORK/first-export" # the dialog adds .txt
press_export
e2e_file_dialog "另存为" "$first_export"
e2e_answer "提示" Return # "保存成功"
cmp "$expected" "$first_export.txt" ||
    e2e_fail "export differs: $(iconv -f GB18030 -t UTF-8 "$first_export.txt")"
e2e_log "export holds the sorted, edited and added rows in GBK"

store="$E2E_RUN/${ACCOUNT}data.edb"
store_before=$(stat -c '%.9Y %i %s' "$store")
press_save
e2e_answer "提示" space    # "确认保存", the focused first button
e2e_answer "提示 :" Return # "保存成功"
[ "$(stat -c '%.9Y %i %s' "$store")" != "$store_before" ] || e2e_fail "the save left ${ACCOUNT}data.edb as it was"
e2e_log "saved"

# --- Edge auto-hide at the left edge ---------------------------------------------------------------------
# Drag the title bar so that the window's left edge lands on the screen's.
read -r mx my mw mh <<<"$(main_geometry)"
e2e_move_pointer $((mx + 600)) $((my + 14))
xdotool mousedown 1
e2e_move_pointer 620 $((my + 100))
e2e_move_pointer 600 $((my + 214))
xdotool mouseup 1
e2e_wait_geometry "$main" "0 $((my + 200)) 1089 538"
e2e_move_pointer 1200 1000
e2e_wait_for 5 main_left_is $((2 - 1089)) || e2e_fail "MainWindow did not slide away: $(main_geometry)"
e2e_wait_for 5 panel_width_is 20 || e2e_fail "the search panel did not follow: $(panel_geometry)"
e2e_move_pointer 1 $((my + 400))
e2e_wait_for 5 main_left_is 0 || e2e_fail "MainWindow did not come back to the strip: $(main_geometry)"
e2e_log "MainWindow hid at the left edge and came back"

# --- Settings: autostart, password change ----------------------------------------------------------------
press_settings
settings=$(e2e_wait_window "设置")
e2e_wait_settled "$settings"
[ "$(e2e_window_size "$settings")" = 380x278 ] || e2e_fail "SettingsWindow is $(e2e_window_size "$settings")"
autostart="$E2E_CONFIG/autostart/Velkaro.desktop"
e2e_click "$settings" 105 82 # 选择框EX1开机启动
e2e_wait_for 5 test -f "$autostart" || e2e_fail "checking 开机自动启动 made no autostart entry"
grep -qxF "Exec=\"$E2E_RUN/Velkaro\"" "$autostart" && grep -qxF "Path=$E2E_RUN" "$autostart" ||
    e2e_fail "the autostart entry does not start the program from its folder: $(cat "$autostart")"
e2e_wait_for 5 e2e_file_has_gbk_line "$settings_file" "是否开机启动=是" || e2e_fail "M配置.ini lacks 是否开机启动=是"
e2e_click "$settings" 105 82
e2e_wait_for 5 test ! -e "$autostart" || e2e_fail "unchecking 开机自动启动 left the autostart entry"
e2e_wait_for 5 e2e_file_has_gbk_line "$settings_file" "是否开机启动=否" || e2e_fail "M配置.ini lacks 是否开机启动=否"
e2e_log "autostart entry made and removed"

e2e_click "$settings" 175 146 # 编辑框EX1原始密码
e2e_type "$settings" "$FIRST_PASSWORD"
e2e_click "$settings" 175 185 # 编辑框EX1新密码
e2e_type "$settings" "$NEW_PASSWORD"
e2e_click "$settings" 175 225 # 编辑框EX1新密码确认
e2e_type "$settings" "$NEW_PASSWORD"
# 按钮EX1 "修改密码": the strength note of the new password may still lie over the button and take the click,
# so it is clicked again until the answer shows.
e2e_click_until_window "$settings" 303 147 "告警 :"
e2e_answer "告警 :" Return # "修改成功"
e2e_log "password changed"

# --- Close: the run ends ---------------------------------------------------------------------------------
press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end when MainWindow closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
for password in "$FIRST_PASSWORD" "$NEW_PASSWORD"; do
    if grep -rlaF -- "$password" "$E2E_RUN" >/dev/null; then
        e2e_fail "a file in the run folder holds a login password: $(grep -rlaF -- "$password" "$E2E_RUN")"
    fi
done
e2e_log "the run ended with MainWindow"

# --- Second start: remembered account, old password refused, new one reads the saved entries -------------
e2e_start_program
login=$(e2e_wait_window "登录")
e2e_wait_settled "$login"
e2e_no_window_titled "提示 :" || e2e_fail "the notice of a new account store came again"
login_with "$login" "$FIRST_PASSWORD" # the name is not typed: the box holds the remembered one
e2e_answer "告警 :" Return             # "密码或账户错误"
login=$(e2e_wait_window "登录")
login_with "$login" "$NEW_PASSWORD"
welcome=$(e2e_wait_window "提示 :")
main=$(e2e_wait_window "Velkaro")
e2e_wait_id_gone "$welcome" 10
e2e_wait_geometry "$main" "50 50 1089 538"
e2e_log "the old password was refused, the new one logged in as the remembered $ACCOUNT"

press_read
toggle_hide_box
second_export="$E2E_WORK/second-export.txt"
press_export
e2e_file_dialog "另存为" "$second_export"
e2e_answer "提示" Return
cmp "$expected" "$second_export" ||
    e2e_fail "the entries read back differ from those saved: $(iconv -f GB18030 -t UTF-8 "$second_export")"
e2e_log "the saved entries read back byte for byte"

press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end the second time"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the second run ended with status $E2E_APP_STATUS"
e2e_log "passed"

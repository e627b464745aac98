#!/usr/bin/env bash
# The filter as you type, by keyboard, read back through AT-SPI: import four entries, Ctrl+F and "gsyh" shows
# only the 工商银行 row, Esc shows all four, "ICBC" shows the two rows of either case; a save while filtered
# saves every row, as the store read back after a restart shows.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"
QUERY="${BASH_SOURCE[0]%/*}/atspi-query.py"

e2e_setup "$1"
e2e_accessibility_bus

ACCOUNT=filterer
PASSWORD=secret1

filter_box_reachable() {
    local entries
    entries=$(/usr/bin/python3 "$QUERY" entries Velkaro 2>/dev/null) && [[ $entries$'\n' == *$'\t筛选\n'* ]]
}
press_save() { e2e_click "$main" 782 490; }
press_read() { e2e_click "$main" 673 490; }
press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }

e2e_first_registration "$ACCOUNT" "$PASSWORD"
e2e_log_in "$ACCOUNT" "$PASSWORD"
e2e_measure_body_top "$main"
e2e_toggle_hide_box "$main" # passwords shown: the save is offered

for row in "工商银行 icbc pw-1" "ICBC卡 card pw-2" "邮箱 mailbox pw-3" "游戏 gamer pw-4"; do
    read -r category account pass <<<"$row"
    printf '%s--%s--%s------------' "$category" "$account" "$pass"
done | iconv -f UTF-8 -t GB18030 >"$E2E_WORK/four.txt"
e2e_click "$main" 200 489 # 按钮EX1导入账号密码
e2e_file_dialog "打开" "$E2E_WORK/four.txt"
e2e_expect_accounts "icbc card mailbox gamer" "the import"
e2e_wait_for 10 filter_box_reachable || e2e_fail "no entry named 筛选 through AT-SPI"

# --- Filter, Esc, filter again ----------------------------------------------------------------------------
e2e_key "$main" ctrl+f
e2e_type "$main" gsyh
e2e_expect_accounts "icbc" "the initials gsyh"
e2e_screenshot filtered
e2e_key "$main" Escape
e2e_expect_accounts "icbc card mailbox gamer" "Esc"
e2e_key "$main" ctrl+f
e2e_type "$main" ICBC
e2e_expect_accounts "icbc card" "ICBC of either case"
e2e_log "the filter shows the matching rows, Esc all of them"

# --- A save while filtered saves every row ----------------------------------------------------------------
press_save
e2e_answer "提示" space    # "确认保存", the focused first button
e2e_answer "提示 :" Return # "保存成功"
e2e_expect_accounts "icbc card" "after the save"
press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end after a close with nothing unsaved"

e2e_start_program
e2e_log_in "$ACCOUNT" "$PASSWORD"
press_read
e2e_expect_accounts "icbc card mailbox gamer" "the store read back"
e2e_log "passed"

#!/usr/bin/env bash
# Going back to a version, by pointer and keyboard: register, import one entry and save, import a second and
# save again, then open the settings window's list of versions and read the newest one (the store the second
# save replaced) below the table's rows; an export shows the three rows, and the store and the kept versions
# are as the two saves left them.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"

ACCOUNT=alice
PASSWORD=secret1

# MainWindow's buttons and title-bar button 1, at the centres of their designed rectangles.
press_export() { e2e_click "$main" 80 489; }
press_import() { e2e_click "$main" 200 489; }
toggle_hide_box() { e2e_toggle_hide_box "$main"; } # a click the window did not take is made again
# Clicked until its question shows: right after the open dialog goes, a click may not reach the window.
press_save() { e2e_click_until_window "$main" 782 490 "提示"; }
press_settings() { e2e_click "$main" $((1089 - 2 - 32 - 20)) 14; }

entries_text() {
    local cell
    for cell in "$@"; do printf '%s--' "$cell"; done | iconv -f UTF-8 -t GB18030
}
FIRST=(中国银行 zhangsan bank8888 13800000001 zs@example.com 110101199001011234 张三 www.bank.example.cn)
SECOND=(邮箱 mailbox mail5555 "" mb@example.com "" "" mail.example.com)

import_and_save() {
    press_import
    e2e_file_dialog "打开" "$1"
    press_save
    e2e_answer "提示" space    # "确认保存", the focused first button
    e2e_answer "提示 :" Return # "保存成功"
}

e2e_first_registration "$ACCOUNT" "$PASSWORD"
login=$(e2e_wait_window "登录")
e2e_click "$login" 168 100
e2e_type "$login" "$PASSWORD"
e2e_key "$login" Return
welcome=$(e2e_wait_window "提示 :")
main=$(e2e_wait_window "Velkaro")
e2e_wait_id_gone "$welcome" 10
e2e_wait_geometry "$main" "50 50 1089 538"
toggle_hide_box
e2e_log "logged in, passwords shown"

# --- Two saves -------------------------------------------------------------------------------------------
entries_text "${FIRST[@]}" >"$E2E_WORK/first.txt"
entries_text "${SECOND[@]}" >"$E2E_WORK/second.txt"
import_and_save "$E2E_WORK/first.txt"
import_and_save "$E2E_WORK/second.txt"
backups="$E2E_RUN/备份"
versions_kept() { [ "$(find "$backups" -maxdepth 1 -type f -name "${ACCOUNT}data-*.edb" | wc -l)" = "$1" ]; }
versions_kept 2 || e2e_fail "two saves kept $(ls -A "$backups" 2>/dev/null | tr '\n' ' ')instead of two versions"
for version in "$backups"/*.edb; do
    [ "$(stat -c %a "$version")" = 600 ] || e2e_fail "$version is mode $(stat -c %a "$version"), not 600"
done
store="$E2E_RUN/${ACCOUNT}data.edb"
store_before=$(stat -c '%.9Y %i %s' "$store")
e2e_log "saved twice; two versions kept"

# --- Back to the first save's table ----------------------------------------------------------------------
press_settings
settings=$(e2e_wait_window "设置")
e2e_wait_settled "$settings"
e2e_click "$settings" 306 45 # 按钮EX2历史版本
versions=$(e2e_wait_window "历史版本")
e2e_wait_settled "$versions"
[ "$(e2e_window_size "$versions")" = 380x278 ] || e2e_fail "the versions window is $(e2e_window_size "$versions")"
e2e_click "$versions" 308 254 # 按钮EX读取此版本, with the newest version chosen
press_export
e2e_file_dialog "另存为" "$E2E_WORK/after.txt"
e2e_answer "提示" Return # "保存成功"
entries_text "${FIRST[@]}" "${SECOND[@]}" "${FIRST[@]}" >"$E2E_WORK/expected.txt"
cmp "$E2E_WORK/expected.txt" "$E2E_WORK/after.txt" ||
    e2e_fail "the table after reading the version: $(iconv -f GB18030 -t UTF-8 "$E2E_WORK/after.txt")"
[ "$(stat -c '%.9Y %i %s' "$store")" = "$store_before" ] || e2e_fail "reading a version changed the store"
versions_kept 2 || e2e_fail "reading a version changed the kept versions"
e2e_log "the first save's entry came back below the rows; the store is untouched"

press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }
press_close "$main"
# Three rows now, two saved: the close asks first, and "保存并退出" runs the save with its questions.
e2e_answer "提示" space    # "保存并退出", the focused first button
e2e_answer "提示" space    # "确认保存"
e2e_answer "提示 :" Return # "保存成功"
e2e_wait_program_end || e2e_fail "the program did not end when MainWindow closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
e2e_log "passed"

#!/usr/bin/env bash
# Pictures of the eight windows, the filter, the CSV column window, the list of versions, the conflict window, the
# auto-type chooser and three message boxes for the README, taken from the real program under a private Xvfb with
# sample entries. Each
# picture is cropped to its window.
#   scripts/screenshots.sh [program] [folder]
# The program defaults to build/dev/bin/Velkaro, the folder to docs/.
set -euo pipefail
root=$(cd "${BASH_SOURCE[0]%/*}/.." && pwd)
program=${1:-$root/build/dev/bin/Velkaro}
out=${2:-$root/docs}
source "$root/tests/e2e/lib.sh"

command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
fc-list : family | grep -i 'WenQuanYi Zen Hei' >/dev/null || { echo "fonts-wqy-zenhei is missing: Chinese text would not show" >&2; exit 1; }
mkdir -p "$out"
e2e_setup "$program"
# The list of versions shows local times; with a fixed zone and fixed versions its picture is the same each run.
export TZ=Asia/Shanghai

shoot() {
    e2e_wait_settled "$1"
    sleep 0.3 # the last repaint after the window came to rest
    # No time stamps in the file, so that a picture changes only when the window does.
    import -window "$1" -define png:exclude-chunk=date,time "$out/$2.png"
    e2e_log "$out/$2.png ($(e2e_window_size "$1"))"
}

# Sample entries: invented names, numbers and addresses only.
sample="$E2E_WORK/sample.txt"
for cell in \
    中国银行 zhangsan "Zs#2024bank" 13800000001 zhangsan@example.com 110101199001011234 张三 www.example.com/bank \
    apple appleuser "Ap!9087" 13900000002 apple@example.com "" "" https://appleid.example.com \
    邮箱 mailbox "123456" "" mailbox@example.com "" "" mail.example.com \
    github octo "Zs#2024bank" "" octo@example.com "" "" https://github.example.com \
    网上商城 shopper "Sp&3344" 13700000003 shop@example.com 110101199303033456 王五 shop.example.com; do
    printf '%s--' "$cell"
done | iconv -f UTF-8 -t GB18030 >"$sample"

e2e_start_program
e2e_answer "提示 :" Return
login=$(e2e_wait_window "登录")
e2e_wait_settled "$login"

e2e_click "$login" 303 99
registration=$(e2e_wait_window "注册")
e2e_wait_settled "$registration"
e2e_click "$registration" 160 66
e2e_type "$registration" alice
e2e_click "$registration" 160 96
e2e_type "$registration" secret1
e2e_click "$registration" 160 127
e2e_type "$registration" secret1
shoot "$registration" register-window
e2e_key "$registration" Return
e2e_answer "提示 :" Return

login=$(e2e_wait_window "登录")
e2e_click "$login" 60 136 # 是否保存账号
e2e_click "$login" 168 100
e2e_type "$login" secret1
e2e_pointer_to "$login" 300 140 # off the controls, so that nothing shows a hover
shoot "$login" login-window
e2e_key "$login" Return
welcome=$(e2e_wait_window "提示 :")
main=$(e2e_wait_window "Velkaro")
e2e_wait_id_gone "$welcome" 10
e2e_wait_geometry "$main" "50 50 1089 538"

e2e_click "$main" 200 489 # 导入账号密码
e2e_file_dialog "打开" "$sample"
e2e_pointer_to "$main" 600 300
shoot "$main" main-window

# The filter: initials of the Chinese, typed after Ctrl+F; Esc shows every row again.
e2e_key "$main" ctrl+f
e2e_type "$main" zgyh
shoot "$main" filter-box
e2e_key "$main" Escape

# A CSV file of no known layout: the column window, left with 取消 so the table stays as it is.
other="$E2E_WORK/other-export.csv"
printf '%s\r\n' "网站名称,用户名,密码,网址,备注" "中国银行,zhangsan,Zs#2024bank,www.example.com/bank,常用" \
    "apple,appleuser,Ap!9087,https://appleid.example.com," "邮箱,mailbox,Mb%5521,mail.example.com,工作" >"$other"
e2e_click "$main" 200 489 # 导入账号密码
e2e_file_dialog "打开" "$other"
mapping=$(e2e_wait_window "导入CSV文件")
e2e_pointer_to "$mapping" 300 434
shoot "$mapping" csv-mapping-window
e2e_click "$mapping" 496 425 # 取消
e2e_wait_id_gone "$mapping"

e2e_click "$main" 305 487 # 隐藏密码 off
e2e_click "$main" 540 14
panel=$(e2e_wait_window "搜索")
read -r px py pw ph <<<"$(e2e_window_geometry "$panel")"
e2e_move_pointer $((px + pw / 2)) $((py + ph / 2))
# The panel's native window is made anew at each showing, so it is looked up again once expanded.
panel_expanded() {
    local id
    for id in $(e2e_windows_titled "搜索"); do [ "$(e2e_window_size "$id")" = 380x140 ] && echo "$id"; done
    return 0
}
panel_expanded_shown() { [ -n "$(panel_expanded)" ]; }
e2e_wait_for panel_expanded_shown || e2e_fail "the search panel did not expand"
panel=$(panel_expanded)
e2e_click "$panel" 150 41
e2e_type "$panel" example
e2e_click "$panel" 290 41
e2e_click "$panel" 280 111 # 下一个: the second match
e2e_pointer_to "$panel" 360 120
shoot "$panel" search-panel
e2e_pointer_to "$main" 600 300

# Moving out as a KeePass 2 XML file: the warning before a file of clear passwords, left with Escape so that
# nothing is written.
e2e_click "$main" 80 489 # 导出账号密码
e2e_file_dialog "另存为" "$E2E_WORK/moving-out.xml"
warning=$(e2e_wait_window "提示")
shoot "$warning" export-warning
e2e_key "$warning" Escape
e2e_wait_id_gone "$warning"
[ ! -e "$E2E_WORK/moving-out.xml" ] || e2e_fail "the declined export wrote its file"

e2e_click "$main" 782 490 # 保存: the confirmation
box=$(e2e_wait_window "提示")
shoot "$box" message-box
e2e_key "$box" Escape # nothing is saved
e2e_wait_id_gone "$box"

# The generator from the menu of row 2 (passwords show), and the health report from title-bar button 3.
e2e_measure_body_top "$main"
e2e_choose_row_menu_item "$main" 2 2 4
generator=$(e2e_wait_window "生成密码")
e2e_pointer_to "$generator" 440 372
shoot "$generator" generator-window
e2e_click "$generator" $((460 - 18)) 14 # its close button
e2e_wait_window_gone "生成密码"
# The notes of row 2, with a one-time-code secret whose code the window shows.
e2e_choose_row_menu_item "$main" 2 3 4 # "备注…"
notes=$(e2e_wait_window "备注")
e2e_wait_settled "$notes"
e2e_click "$notes" 230 190
e2e_type "$notes" "Recovery codes: 4821-0937, 5512-7730"
e2e_key "$notes" Return
e2e_type "$notes" "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
e2e_pointer_to "$notes" 440 372
shoot "$notes" notes-window
e2e_click "$notes" 392 352 # 取消
e2e_wait_window_gone "备注"
e2e_click "$main" "$(e2e_title_button_x "$main" 3)" 14
report=$(e2e_wait_window "密码体检")
e2e_pointer_to "$report" 620 440
shoot "$report" health-report
e2e_click "$report" $((640 - 18)) 14
e2e_wait_window_gone "密码体检"
e2e_pointer_to "$main" 600 300

# Two saves, so that the list of versions has something to show: the empty store of the registration and the
# first save's. They are given fixed times.
for save in 1 2; do
    e2e_click "$main" 782 490
    e2e_answer "提示" space
    e2e_answer "提示 :" Return
done
versions=()
while IFS= read -r version; do versions+=("$version"); done < <(ls "$E2E_RUN/备份/"alicedata-*.edb | sort)
[ "${#versions[@]}" = 2 ] || e2e_fail "two saves kept ${#versions[@]} versions"
mv "${versions[0]}" "$E2E_RUN/备份/alicedata-20260301-013000-000.edb"
mv "${versions[1]}" "$E2E_RUN/备份/alicedata-20260308-121500-000.edb"

e2e_click "$main" $((1089 - 2 - 32 - 20)) 14 # title-bar button 1
settings=$(e2e_wait_window "设置")
e2e_pointer_to "$settings" 360 260
shoot "$settings" settings-window
e2e_click "$settings" 134 45 # 关于: the data folder below the figures
shoot "$settings" settings-data-folder
e2e_click "$settings" 306 45 # 历史版本
versions_window=$(e2e_wait_window "历史版本")
e2e_pointer_to "$versions_window" 360 260
shoot "$versions_window" versions-window
e2e_click "$versions_window" $((380 - 18)) 14 # its close button
e2e_wait_window_gone "历史版本"

e2e_click "$main" "$(e2e_title_button_x "$main" 4)" 14 # title-bar button 4: lock
locked=$(e2e_wait_window "已锁定")
e2e_click "$locked" 168 100
e2e_type "$locked" secret1
e2e_pointer_to "$locked" 300 140
shoot "$locked" lock-window
e2e_key "$locked" Return
e2e_wait_id_gone "$locked"
main=$(e2e_wait_window "Velkaro")

# A row deleted and not saved: the close asks first. Escape answers no button and keeps the window; Ctrl+Z
# brings the row back, the table is as saved again, and the close asks nothing.
e2e_choose_row_menu_item "$main" 3 1 4 # 删除
e2e_click "$main" $((1089 - 18)) 14
question=$(e2e_wait_window "提示")
shoot "$question" close-question
e2e_key "$question" Escape
e2e_wait_id_gone "$question"
e2e_key "$main" ctrl+z

# The conflict window: two rows changed here and, differently, in the file found at the save (an older copy
# of the store put back, as another computer's sync might), left with 取消; the two typed cells undone, the
# table is as saved again and the close asks nothing.
type_into_cell() {
    e2e_click "$main" "$(e2e_cell_x "$2")" "$(e2e_cell_y "$1")"
    e2e_type "$main" "$3"
    e2e_key "$main" Return
}
save_table() {
    e2e_click "$main" 782 490
    e2e_answer "提示" space
}
cp "$E2E_RUN/alicedata.edb" "$E2E_WORK/older.edb"
type_into_cell 1 4 "Zs#2025new"
type_into_cell 4 3 octocat
save_table
e2e_answer "提示 :" Return
cp "$E2E_RUN/alicedata.edb" "$E2E_WORK/other-computer.edb"
type_into_cell 1 4 "Zs#2026here"
type_into_cell 4 3 octo-dev
cp "$E2E_WORK/older.edb" "$E2E_RUN/alicedata.edb"
save_table
e2e_answer "提示" Return # 合并, the default
conflicts=$(e2e_wait_window "合并冲突")
e2e_pointer_to "$conflicts" 400 30
shoot "$conflicts" conflict-window
e2e_click "$conflicts" 580 372 # 取消
e2e_wait_window_gone "合并冲突"
e2e_key "$main" ctrl+z
e2e_key "$main" ctrl+z

# The auto-type chooser: the global shortcut in a login form whose title names two rows' categories. A window
# manager gives the form the focus; it starts only now, so that the pictures above stay as they were.
openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
wm=$!
e2e_wait_for eval 'wm_check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) && [[ $wm_check == *"window id"* ]]' || e2e_fail "openbox did not start"
/usr/bin/python3 "$root/tests/e2e/login-form.py" "Sign in with apple or github" "$E2E_WORK/answer" >/dev/null 2>&1 &
form_pid=$!
e2e_wait_for test -f "$E2E_WORK/answer.ready" || e2e_fail "the login form did not come up"
form=$(xdotool search --onlyvisible --name "^Sign in with apple or github\$" | head -n 1)
e2e_focus "$form"
xdotool key --clearmodifiers ctrl+alt+a
chooser=$(e2e_wait_window "自动输入")
shoot "$chooser" autotype-chooser
e2e_click "$chooser" 280 230 # 取消
e2e_wait_window_gone "自动输入"
kill "$form_pid" "$wm" 2>/dev/null || true

e2e_click "$main" $((1089 - 18)) 14
e2e_wait_program_end || e2e_fail "the program did not end"

# The fold-in of a sync engine's conflict copy at the next login: the save made above (saved over the store as
# it is now) left beside the store under Syncthing's name, as if the other computer's save had lost.
cp "$E2E_WORK/other-computer.edb" "$E2E_RUN/alicedata.sync-conflict-20260308-121500-JZ2WTEU.edb"
e2e_start_program
e2e_log_in alice secret1
folded=$(e2e_wait_window "提示 :")
shoot "$folded" fold-message
e2e_answer "提示 :" Return
e2e_click "$main" $((1089 - 18)) 14
e2e_wait_program_end || e2e_fail "the program did not end"
e2e_log "done"

#!/usr/bin/env bash
# A row's notes through their window: typed in and kept with 确定, a one-time code from the secret in them
# copied from the row menu and equal to the code of the RFC's algorithm, a lock while the window is open (the
# window goes, the typed text is sealed with the table and comes back in the row), a save, and after a new
# start and login the notes read back; the store never holds them in the clear. All through the pointer, the
# keyboard and the clipboard.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"
ACCOUNT=carol
LOGIN_PASSWORD=secret1
SECRET=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ
FIRST_LINE="Recovery codes: 4821-0937"
URI="otpauth://totp/GitLab:carol?secret=$SECRET"

press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }
clipboard_is() { [ "$(e2e_clipboard)" = "$1" ]; }
# The codes of the step before, this one and the next (the copy may fall on either side of a step's end).
codes_now() {
    python3 - "$SECRET" <<'PY'
import base64, hmac, hashlib, struct, sys, time
key = base64.b32decode(sys.argv[1])
for step in (-1, 0, 1):
    mac = hmac.new(key, struct.pack(">Q", int(time.time()) // 30 + step), hashlib.sha1).digest()
    at = mac[-1] & 15
    print("%06d" % ((struct.unpack(">I", mac[at:at + 4])[0] & 0x7FFFFFFF) % 1000000))
PY
}
# Opens the notes of row 1 from its menu ($1 items in it) and waits for the window.
open_notes() {
    e2e_choose_row_menu_item "$main" 1 3 "$1" # "备注…"
    notes=$(e2e_wait_window "备注")
    e2e_wait_settled "$notes"
    [ "$(e2e_window_size "$notes")" = 460x388 ] || e2e_fail "the notes window is $(e2e_window_size "$notes")"
}
# What the box of the open notes window holds, through the clipboard.
notes_text() {
    echo -n "-" | xclip -selection clipboard
    e2e_click "$notes" 230 190
    e2e_key "$notes" ctrl+a ctrl+c
    e2e_wait_for 5 eval '[ "$(e2e_clipboard)" != "-" ]' || true
    e2e_clipboard
}
expect_notes() {
    local got
    got=$(notes_text)
    [ "$got" = "$1" ] || e2e_fail "$2: the notes window holds \"$got\", expected \"$1\""
}

# --- First start: register and log in; a row with notes ---------------------------------------------------
e2e_first_registration "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_log_in "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_measure_body_top "$main"
e2e_toggle_hide_box "$main" # passwords shown, so that a row can be added
e2e_click "$main" 564 490   # 新建表
e2e_click "$main" "$(e2e_cell_x 2)" "$(e2e_cell_y 1)"
e2e_type "$main" "GitLab"
e2e_key "$main" Return

open_notes 4
e2e_click "$notes" 230 190
e2e_type "$notes" "$FIRST_LINE"
e2e_key "$notes" Return
e2e_type "$notes" "$URI"
e2e_click "$notes" 296 352 # 确定
e2e_wait_window_gone "备注"
e2e_log "notes typed into row 1 and kept with 确定"

# --- The row menu now offers the code, and copies the current one ---------------------------------------
echo -n "before" | xclip -selection clipboard
e2e_choose_row_menu_item "$main" 1 4 5 # "复制动态码"
e2e_wait_for 5 eval '[ "$(e2e_clipboard)" != before ]' || e2e_fail "复制动态码 copied nothing"
copied=$(e2e_clipboard)
# The codes are taken whole before they are matched: a match that ends the reading early would leave the
# oracle writing into a closed pipe, which fails the check under pipefail.
codes=$(codes_now)
grep -qx -- "$copied" <<<"$codes" || e2e_fail "the copied code \"$copied\" is none of $(tr '\n' ' ' <<<"$codes")"
e2e_log "复制动态码 copied $copied, the algorithm's code of this step"

# --- A lock while the notes window is open, with text typed and not taken -------------------------------
open_notes 5
expect_notes "$FIRST_LINE
$URI" "opened again"
e2e_key "$notes" ctrl+End
e2e_type "$notes" " draft"
e2e_key "$main" ctrl+l
locked=$(e2e_wait_window "已锁定")
e2e_wait_settled "$locked"
e2e_wait_window_gone "备注"
e2e_click "$locked" 168 100 # 编辑框EX_密码
e2e_type "$locked" "$LOGIN_PASSWORD"
e2e_key "$locked" Return
e2e_wait_id_gone "$locked"
main=$(e2e_wait_window "Velkaro")
e2e_wait_geometry "$main" "50 50 1089 538"
e2e_window_shown_titled() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
e2e_window_shown_titled "备注" && e2e_fail "the notes window came back from the lock"
open_notes 5
expect_notes "$FIRST_LINE
$URI draft" "after the lock"
e2e_click "$notes" 392 352 # 取消
e2e_wait_window_gone "备注"
e2e_log "a lock closed the notes window and sealed its typed text with the row"

e2e_click "$main" 782 490  # 保存
e2e_answer "提示" space    # "确认保存"
e2e_answer "提示 :" Return # "保存成功"
press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end when MainWindow closed"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
if grep -rlaF -- "$FIRST_LINE" "$E2E_RUN" >/dev/null; then
    e2e_fail "a file in the run folder holds the notes in the clear"
fi

# --- Second start: the notes read back with the row -------------------------------------------------------
e2e_start_program
e2e_log_in "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_click "$main" 673 490 # 读取
e2e_toggle_hide_box "$main"
open_notes 5
expect_notes "$FIRST_LINE
$URI draft" "after a new start"
e2e_click "$notes" 392 352 # 取消
e2e_wait_window_gone "备注"
press_close "$main"
e2e_wait_program_end || e2e_fail "the program did not end the second time"
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the second run ended with status $E2E_APP_STATUS"
e2e_log "passed"

#!/usr/bin/env bash
# Auto-type into another program's login form under a window manager: from the row menu while passwords are
# hidden (the form gets exactly the account and the password, Chinese, blanks and symbols included, and the
# focus comes back to the notebook), by the global shortcut picking the row by the form's title (one match
# types at once, several open the chooser, none says so in a balloon), a row's own sequence with {TOTP}, and
# the shortcut while locked (the lock window first, the typing after the unlock). The clipboard never holds
# a password.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

e2e_setup "$1"
command -v openbox >/dev/null || e2e_fail "openbox is missing (scripts/bootstrap.sh installs it)"
/usr/bin/python3 -c 'import tkinter' 2>/dev/null || e2e_fail "python3-tk is missing (scripts/bootstrap.sh installs it)"
FORM="${BASH_SOURCE[0]%/*}/login-form.py"
ACCOUNT=dora
LOGIN_PASSWORD=secret1
# The first character of the account needs a key the keyboard does not have; so do the password's last ones.
MAIL_ACCOUNT="张三abc-用户"
MAIL_PASSWORD='p w!@#$%^&*()_+-=[]{};:",.<>/?\|~ 密码Zz'
SECRET=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ

WM_PID=""
FORM_PID=""
stop_children() {
    [ -n "$FORM_PID" ] && kill "$FORM_PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    return 0
}
trap 'status=$?; stop_children; (exit $status); e2e_cleanup' EXIT

wm_running() {
    local wm
    wm=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) && [[ $wm == *'window id'* ]]
}
openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
WM_PID=$!
e2e_wait_for wm_running || e2e_fail "openbox did not start"

# --- The login form: started under a title, answered into a file --------------------------------------------
# Starts a form titled $1 and waits until it shows with its account box focused; form is its window id.
start_form() {
    stop_form
    answer="$E2E_WORK/answer-$RANDOM"
    /usr/bin/python3 "$FORM" "$1" "$answer" >>"$E2E_WORK/form.log" 2>&1 &
    FORM_PID=$!
    e2e_wait_for test -f "$answer.ready" || e2e_fail "the login form \"$1\" did not come up"
    form_title=$1
    form=""
    e2e_wait_for find_form || e2e_fail "no window of the login form \"$1\""
    e2e_focus "$form"
    e2e_wait_for active_is "$form" || e2e_fail "the login form \"$1\" did not take the focus"
}
stop_form() {
    if [ -n "$FORM_PID" ]; then
        kill "$FORM_PID" 2>/dev/null || true
        wait "$FORM_PID" 2>/dev/null || true
        FORM_PID=""
    fi
}
find_form() {
    form=$(xdotool search --onlyvisible --name "^$form_title\$" 2>/dev/null | head -n 1)
    [ -n "$form" ]
}
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# What the form received, once it was submitted: "account<newline>password".
answered() { [ -f "$answer" ]; }
received() { while read -r line; do printf '%s\n' "$line" | xxd -r -p; echo; done <"$answer"; }
expect_received() {
    e2e_wait_for answered || e2e_fail "$3: the form received nothing"
    local got
    got=$(received)
    [ "$got" = "$1
$2" ] || e2e_fail "$3: the form received \"$got\", expected \"$1\" and \"$2\""
}
expect_nothing_received() {
    sleep 1 # a typing that should not come: give it the time it would take
    answered && e2e_fail "$1: the form received \"$(received)\""
    return 0
}
clipboard_holds_no_password() {
    local now
    now=$(e2e_clipboard || true)
    [[ "$now" != *"$MAIL_PASSWORD"* && "$now" != *"Gl4b-one"* && "$now" != *"Gl4b-two"* ]] ||
        e2e_fail "$1: the clipboard holds a password"
}
# Right-clicks row $1 until the row menu opens (a click that came while a closing dialog still held the pointer
# is lost), then chooses item $2 of its $3 items.
choose_row_item() {
    local row=$1 item=$2 items=$3 try menu="" mw mh
    for try in 1 2 3; do
        e2e_pointer_to "$main" "$(e2e_cell_x 2)" "$(e2e_cell_y "$row")"
        xdotool click 3
        e2e_wait_for 5 e2e_window_titled_shown "菜单" && break
    done
    menu=$(e2e_wait_window "菜单")
    read -r _ _ mw mh <<<"$(e2e_window_geometry "$menu")"
    e2e_click "$menu" $((mw / 2)) $((mh * (2 * item - 1) / (2 * items)))
}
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

# --- The notebook: registered, logged in, rows imported ------------------------------------------------------
e2e_first_registration "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_log_in "$ACCOUNT" "$LOGIN_PASSWORD"
e2e_measure_body_top "$main"
import_file="$E2E_WORK/import.txt"
for cell in \
    邮箱 "$MAIL_ACCOUNT" "$MAIL_PASSWORD" "" "" "" "" https://mail.example.com/login \
    GitLab gl-one Gl4b-one "" "" "" "" "" \
    GitLab gl-two Gl4b-two "" "" "" "" "" \
    动态码站 otp-user Otp-pass "" "" "" "" totp.example.org; do
    printf '%s--' "$cell"
done | iconv -f UTF-8 -t GB18030 >"$import_file"
e2e_click "$main" 200 489 # 导入账号密码
e2e_file_dialog "打开" "$import_file"
e2e_log "four rows imported, passwords hidden"

# Row 4 types its own sequence, with the current code instead of the password.
choose_row_item 4 1 2 # "备注…" of 备注…, 自动输入
notes=$(e2e_wait_window "备注")
e2e_wait_settled "$notes"
printf '自动输入: {USERNAME}{TAB}{TOTP}{ENTER}\notpauth://totp/site:otp?secret=%s\n' "$SECRET" | xclip -selection clipboard >/dev/null 2>&1
e2e_click "$notes" 230 190
e2e_key "$notes" ctrl+v
e2e_click "$notes" 296 352 # 确定
e2e_wait_window_gone "备注"
echo -n "nothing secret" | xclip -selection clipboard >/dev/null 2>&1

# --- From the row menu, passwords hidden ----------------------------------------------------------------------
start_form "Plain form"
e2e_focus "$main"
e2e_wait_for active_is "$main" || e2e_fail "the notebook did not take the focus"
choose_row_item 1 2 2 # "自动输入" of 备注…, 自动输入
expect_received "$MAIL_ACCOUNT" "$MAIL_PASSWORD" "the row menu"
e2e_wait_for active_is "$main" || e2e_fail "the focus did not come back to the notebook after typing"
e2e_wait_geometry "$main" "50 50 1089 538"
clipboard_holds_no_password "the row menu"
e2e_log "the row menu typed row 1 into the form whole and came back"

# --- The global shortcut: one match by the address's host ----------------------------------------------------
start_form "Sign in - mail.example.com"
xdotool key --clearmodifiers ctrl+alt+a
expect_received "$MAIL_ACCOUNT" "$MAIL_PASSWORD" "the shortcut with one match"
active_is "$form" || e2e_fail "the form lost the focus to the typing"
e2e_log "the shortcut typed the row whose address's host is in the title"

# --- Several matches by the category: the chooser ----------------------------------------------------------------
start_form "GitLab login"
xdotool key --clearmodifiers ctrl+alt+a
chooser=$(e2e_wait_window "自动输入")
e2e_wait_settled "$chooser"
[ "$(e2e_window_size "$chooser")" = 340x260 ] || e2e_fail "the chooser is $(e2e_window_size "$chooser")"
e2e_screenshot autotype-chooser
e2e_key "$chooser" Down Return # the second of the two
expect_received gl-two Gl4b-two "the chooser"
e2e_wait_window_gone "自动输入"
e2e_log "two rows matched the category; the chooser typed the one picked"

# --- No match: a balloon, nothing typed ----------------------------------------------------------------------
start_form "Nothing to see"
xdotool key --clearmodifiers ctrl+alt+a
e2e_wait_window "提示" >/dev/null
expect_nothing_received "no match"
e2e_log "no row matched; a balloon said so and nothing was typed"

# --- The row's own sequence with {TOTP} ----------------------------------------------------------------------------
start_form "totp.example.org"
xdotool key --clearmodifiers ctrl+alt+a
e2e_wait_for answered || e2e_fail "the sequence with {TOTP} typed nothing"
typed_code=$(received | sed -n 2p)
codes=$(codes_now)
[ "$(received | sed -n 1p)" = otp-user ] || e2e_fail "the sequence typed the account \"$(received | sed -n 1p)\""
grep -qx -- "$typed_code" <<<"$codes" || e2e_fail "the typed code \"$typed_code\" is none of $(tr '\n' ' ' <<<"$codes")"
e2e_log "the row's sequence typed the account and the current code $typed_code"

# --- Locked: the lock window first, the typing after the unlock --------------------------------------------------
e2e_key "$main" ctrl+l
locked=$(e2e_wait_window "已锁定")
e2e_wait_settled "$locked"
start_form "mail.example.com"
xdotool key --clearmodifiers ctrl+alt+a
e2e_wait_for active_is "$locked" || e2e_fail "the shortcut while locked did not bring the lock window forward"
expect_nothing_received "while locked"
e2e_click "$locked" 168 100 # 编辑框EX_密码
e2e_type "$locked" "$LOGIN_PASSWORD"
e2e_key "$locked" Return
expect_received "$MAIL_ACCOUNT" "$MAIL_PASSWORD" "after the unlock"
e2e_log "the shortcut while locked typed after the unlock"
clipboard_holds_no_password "at the end"

stop_form
e2e_log "passed"

# Shell functions for end-to-end runs of the real program under a private X server.
# Source this file, call e2e_setup <program>, then drive windows with the helpers below. Everything started
# here is stopped by the EXIT trap that e2e_setup installs.

E2E_SKIP=77          # ctest's SKIP_RETURN_CODE for this suite
E2E_TIMEOUT=${E2E_TIMEOUT:-20} # seconds for each wait
# E2E_KEEP=1 keeps the run folder, logs and screenshots of a passing run too.
E2E_XVFB_PID=""
E2E_APP_PID=""
E2E_RUN=""           # the program's own empty folder
E2E_WORK=""          # logs, screenshots
E2E_FAILED=0

e2e_log() { printf '[e2e %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

e2e_fail() {
    E2E_FAILED=1
    e2e_log "FAIL: $*"
    e2e_screenshot failure || true
    if [ -n "$E2E_WORK" ] && [ -f "$E2E_WORK/program.log" ]; then
        e2e_log "program output:"
        sed 's/^/    /' "$E2E_WORK/program.log" >&2
    fi
    exit 1
}

e2e_cleanup() {
    local status=$?
    # A killed child's status is not a failure of the clean-up: with errexit on, the first one would end
    # the trap there and leave the X server running.
    set +e
    [ -n "$E2E_APP_PID" ] && kill "$E2E_APP_PID" 2>/dev/null && wait "$E2E_APP_PID" 2>/dev/null
    [ -n "$E2E_XVFB_PID" ] && kill "$E2E_XVFB_PID" 2>/dev/null && wait "$E2E_XVFB_PID" 2>/dev/null
    if [ "$status" -eq 0 ] && [ "$E2E_FAILED" -eq 0 ] && [ -z "${E2E_KEEP:-}" ]; then
        [ -n "$E2E_RUN" ] && rm -rf "$E2E_RUN"
        [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
    elif [ -n "$E2E_WORK" ]; then
        e2e_log "kept for inspection: run folder $E2E_RUN, logs and screenshots $E2E_WORK"
    fi
    exit "$status"
}

# Skips (exit 77) only when there is no X server to run; any other missing tool is a failure.
e2e_require() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "SKIP: Xvfb is not installed (Debian: xvfb; scripts/bootstrap.sh installs it)" >&2
        exit "$E2E_SKIP"
    fi
    local tool
    for tool in xdotool import xwininfo xclip iconv; do
        command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
    done
}

# Waits until a command succeeds, at most E2E_TIMEOUT seconds (or $1 when it is a number).
e2e_wait_for() {
    local limit=$E2E_TIMEOUT
    if [[ "$1" =~ ^[0-9]+$ ]]; then limit=$1; shift; fi
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# Starts a private X server on a display it picks itself (-displayfd), and exports DISPLAY.
e2e_start_xvfb() {
    local fifo="$E2E_WORK/displayfd"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    local display=""
    # The server writes its display number once it accepts clients; the read gives up with the time-out.
    read -r -t "$E2E_TIMEOUT" display <"$fifo" || true
    [ -n "$display" ] || { cat "$E2E_WORK/xvfb.log" >&2; e2e_fail "Xvfb did not start"; }
    export DISPLAY=":$display"
    e2e_log "Xvfb on $DISPLAY (pid $E2E_XVFB_PID)"
}

# e2e_setup <program>: an empty run folder with a copy of the program, a private X server, the trap.
e2e_setup() {
    local program=$1
    e2e_require
    [ -x "$program" ] || { echo "FAIL: no program at $program" >&2; exit 1; }
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM
    E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/velkaro-e2e-work.XXXXXX")
    E2E_RUN=$(mktemp -d "${TMPDIR:-/tmp}/velkaro-e2e-run.XXXXXX")
    cp "$program" "$E2E_RUN/"
    E2E_PROGRAM="$E2E_RUN/$(basename "$program")"
    e2e_start_xvfb
}

# For runs read through AT-SPI (tests/e2e/atspi-query.py), before the program starts: a session bus of this
# run's own, on which the accessibility bus starts when the program asks for it, ended with the run.
e2e_accessibility_bus() {
    local tool
    for tool in dbus-launch /usr/libexec/at-spi-bus-launcher; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
    done
    /usr/bin/python3 -c 'import pyatspi' || { echo "FAIL: python3-pyatspi is missing" >&2; exit 1; }
    eval "$(dbus-launch --sh-syntax)"
    trap 'status=$?; kill "$DBUS_SESSION_BUS_PID" 2>/dev/null; (exit $status); e2e_cleanup' EXIT
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# The account column (3) of the main window's table as the reader hears it, the rows joined by spaces; and a
# wait until it reads as expected, failing with what it read and the step named.
E2E_QUERY="${BASH_SOURCE[0]%/*}/atspi-query.py"
e2e_accounts() { /usr/bin/python3 "$E2E_QUERY" column Velkaro 3 2>/dev/null | tr '\n' ' ' | sed 's/ $//'; }
e2e_accounts_are() { [ "$(e2e_accounts)" = "$1" ]; }
e2e_expect_accounts() {
    e2e_wait_for 10 e2e_accounts_are "$1" || e2e_fail "$2: the table holds \"$(e2e_accounts)\", expected \"$1\""
}

# Starts the copied program in its run folder; its output goes to program.log (appended, so that a second
# start keeps the first one's). The desktop's per-user files (autostart entry, file-dialog state) go to a
# private config folder, $E2E_CONFIG, never to the user's own.
e2e_start_program() {
    E2E_CONFIG="$E2E_WORK/config"
    mkdir -p "$E2E_CONFIG"
    (cd / && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$E2E_CONFIG" "$E2E_PROGRAM") \
        >>"$E2E_WORK/program.log" 2>&1 &
    E2E_APP_PID=$!
    e2e_log "program started (pid $E2E_APP_PID)"
}

# A program that has ended but is not yet reaped is a zombie; it counts as ended.
e2e_program_running() {
    [ -n "$E2E_APP_PID" ] && [ -r "/proc/$E2E_APP_PID/status" ] &&
        ! grep -q '^State:[[:space:]]*Z' "/proc/$E2E_APP_PID/status" 2>/dev/null
}

e2e_program_ended() { ! e2e_program_running; }

# Waits for the program to end by itself and sets E2E_APP_STATUS to its exit status. Call it directly, not
# in $(...): only this shell can collect the status of its child.
E2E_APP_STATUS=""
e2e_wait_program_end() {
    e2e_wait_for "${1:-$E2E_TIMEOUT}" e2e_program_ended || return 1
    E2E_APP_STATUS=0
    wait "$E2E_APP_PID" || E2E_APP_STATUS=$?
    E2E_APP_PID=""
}

# The ids of the program's visible windows whose title is exactly $1 (a fixed text, not a pattern).
e2e_windows_titled() {
    local title=$1 id
    for id in $(xdotool search --onlyvisible --pid "$E2E_APP_PID" --class . 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$title" ] && echo "$id"
    done
    return 0
}

# Waits for a visible window titled exactly $1 and prints its id.
e2e_wait_window() {
    local title=$1 limit=${2:-$E2E_TIMEOUT} deadline ids
    deadline=$((SECONDS + limit))
    while :; do
        e2e_program_running || e2e_fail "the program ended while waiting for \"$title\""
        ids=$(e2e_windows_titled "$title")
        if [ -n "$ids" ]; then
            echo "${ids%%$'\n'*}"
            return 0
        fi
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "no window \"$title\" within ${limit}s; visible: $(e2e_list_windows)"
        sleep 0.1
    done
}

# Waits until no visible window is titled $1.
e2e_wait_window_gone() {
    local title=$1
    e2e_wait_for "${2:-$E2E_TIMEOUT}" e2e_no_window_titled "$title" || e2e_fail "window \"$title\" did not go away"
}
e2e_no_window_titled() { [ -z "$(e2e_windows_titled "$1")" ]; }

# "title WxH" of every visible window of the program, for messages.
e2e_list_windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$E2E_APP_PID" --class . 2>/dev/null); do
        printf '"%s" %s; ' "$(xdotool getwindowname "$id")" "$(e2e_window_size "$id")"
    done
}

# Width x height of a window as the X server has it.
e2e_window_size() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x${HEIGHT}"
}

# Keyboard and pointer, at window-relative coordinates. Latin text types reliably; Chinese may not.
e2e_focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
e2e_key() { local id=$1; shift; e2e_focus "$id"; xdotool key --clearmodifiers "$@"; }
e2e_type() { e2e_focus "$1"; xdotool type --delay 30 -- "$2"; }
e2e_click() { e2e_pointer_to "$@"; xdotool click 1; }

# Moves the pointer to window-relative x, y and waits until it is there. A move to where the pointer already
# is would wait for a motion that never comes, so it is left out.
e2e_pointer_to() {
    local X="" Y="" SCREEN WINDOW WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
    [ -n "$X" ] || e2e_fail "no window $1 to point at"
    e2e_move_pointer $((X + $2)) $((Y + $3))
}

# The same at screen coordinates.
e2e_move_pointer() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    [ "$X" = "$1" ] && [ "$Y" = "$2" ] && return 0
    xdotool mousemove --sync "$1" "$2"
}

# Saves a picture of the whole screen as $E2E_WORK/<name>.png.
e2e_screenshot() {
    [ -n "$DISPLAY" ] && [ -n "$E2E_WORK" ] || return 0
    import -window root "$E2E_WORK/$1.png" 2>/dev/null && e2e_log "screenshot $E2E_WORK/$1.png"
}

# --- Geometry, pixels and dialogs -------------------------------------------------------------------------

# "X Y W H" of a window as the X server has it (X and Y on the screen).
e2e_window_geometry() {
    local WIDTH="" HEIGHT="" X="" Y="" SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
    [ -n "$X" ] && echo "$X $Y $WIDTH $HEIGHT" || echo "gone"
}

# Whether a window is still mapped; a window that is gone for good counts as not shown.
e2e_window_shown() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    grep -q 'Map State: IsViewable' <<<"$info"
}
e2e_window_hidden() { ! e2e_window_shown "$1"; }

# Waits until the window with id $1 is no longer shown.
e2e_wait_id_gone() {
    e2e_wait_for "${2:-$E2E_TIMEOUT}" e2e_window_hidden "$1" || e2e_fail "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) did not go away"
}

e2e_geometry_is() { [ "$(e2e_window_geometry "$1")" = "$2" ]; }

# Waits until window $1 has the geometry "X Y W H" ($2), e.g. once an opening effect has slid it into place.
e2e_wait_geometry() {
    e2e_wait_for "${3:-$E2E_TIMEOUT}" e2e_geometry_is "$1" "$2" ||
        e2e_fail "window \"$(xdotool getwindowname "$1")\" is at \"$(e2e_window_geometry "$1")\", expected \"$2\""
}

# Waits until a window has kept its geometry for a few polls: opening effects move windows into place.
e2e_wait_settled() {
    local id=$1 last="" now same=0 deadline=$((SECONDS + E2E_TIMEOUT))
    while [ "$same" -lt 3 ]; do
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "window $id did not come to rest"
        now=$(e2e_window_geometry "$id")
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
        sleep 0.1
    done
}

# The colour "RRGGBB" of the pixel at window-relative x, y, as shown on the screen.
e2e_pixel() {
    local shot="$E2E_WORK/pixel.png"
    import -window "$1" "$shot" 2>/dev/null || e2e_fail "no picture of window $1"
    convert "$shot" -format "%[hex:p{$2,$3}]" info:
}

e2e_double_click() { e2e_pointer_to "$@"; xdotool click --repeat 2 --delay 60 1; }

# What a paste would give.
e2e_clipboard() { xclip -o -selection clipboard 2>/dev/null; }

# Answers the message box titled $1 with key $2 (Return presses its default or only button, space the
# focused one) and waits until that box is gone. Prints nothing; fails when no such box comes up.
e2e_answer() {
    local box tries=0
    box=$(e2e_wait_window "$1")
    # A key that reached the box before its buttons took the focus is lost; the same box is answered again.
    while e2e_window_shown "$box"; do
        [ "$tries" -ge 3 ] && e2e_fail "the message box \"$1\" did not close on $2"
        e2e_key "$box" "$2"
        tries=$((tries + 1))
        e2e_wait_for 3 e2e_window_hidden "$box" || true
    done
}

# Presses the push button named $3 of the message box titled $2 through AT-SPI (the query script $1, on a run
# with the accessibility bus) until the box is gone.
e2e_press_in_box() {
    local query=$1 title=$2 button=$3 box tries=0
    box=$(e2e_wait_window "$title")
    while e2e_window_shown "$box"; do
        [ "$tries" -ge 5 ] && e2e_fail "the button \"$button\" of \"$title\" could not be pressed"
        /usr/bin/python3 "$query" press "$title" "$button" 2>/dev/null || true
        tries=$((tries + 1))
        e2e_wait_for 3 e2e_window_hidden "$box" || true
    done
}

# Clicks at ($2, $3) in window $1 until a window titled $4 comes up, waiting a few seconds after each click:
# a click the window never took (one that comes while a closing dialog still has the pointer, on a loaded
# machine) is made again. Fails after three clicks.
e2e_click_until_window() {
    local id=$1 x=$2 y=$3 title=$4 try
    for try in 1 2 3; do
        e2e_click "$id" "$x" "$y"
        e2e_wait_for 5 e2e_window_titled_shown "$title" && return 0
    done
    e2e_fail "no window \"$title\" after three clicks at $x,$y; visible: $(e2e_list_windows)"
}
e2e_window_titled_shown() { [ -n "$(e2e_windows_titled "$1")" ]; }

# Types a full path into the file-name box of the open or save dialog titled $1 and accepts it. The box has
# the focus when the dialog opens. Return may first only close the box's completion list, so it is pressed
# again while the dialog stays.
e2e_file_dialog() {
    local title=$1 path=$2 dialog tries=0
    dialog=$(e2e_wait_window "$title")
    e2e_wait_settled "$dialog"
    e2e_type "$dialog" "$path"
    while e2e_window_shown "$dialog"; do
        [ "$tries" -ge 5 ] && e2e_fail "the \"$title\" dialog did not take $path"
        e2e_key "$dialog" Return
        tries=$((tries + 1))
        e2e_wait_for 2 e2e_window_hidden "$dialog" || true
    done
}

# GBK bytes of a text written here in UTF-8.
e2e_gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GB18030; }

# Whether file $1 holds the GBK bytes of line $2 (a settings-file line such as "账号=alice").
e2e_file_has_gbk_line() {
    local text
    [ -f "$1" ] && text=$(iconv -f GB18030 -t UTF-8 "$1" 2>/dev/null | tr -d '\r') && grep -qxF -- "$2" <<<"$text"
}

# --- MainWindow's entry table and title bar (window-relative; the kit's windows have no system frame) ----
E2E_GRID_X=32 E2E_GRID_Y=32 E2E_ROW_HEIGHT=30
E2E_COLUMN_WIDTHS=(50 100 100 120 100 120 150 100 120 70)
E2E_BODY_TOP="" # first pixel row below the column titles, measured once the window shows

e2e_cell_x() {
    local column=$1 x=$((E2E_GRID_X + 1)) c
    for ((c = 1; c < column; c++)); do x=$((x + E2E_COLUMN_WIDTHS[c - 1])); done
    echo $((x + E2E_COLUMN_WIDTHS[column - 1] / 2))
}
e2e_cell_y() { echo $((E2E_BODY_TOP + E2E_ROW_HEIGHT * ($1 - 1) + E2E_ROW_HEIGHT / 2)); }

# The title row's height comes from the font; it ends where the empty table's white body begins.
e2e_measure_body_top() {
    local y
    import -window "$1" "$E2E_WORK/empty-table.png" 2>/dev/null
    for ((y = E2E_GRID_Y + 1; y < E2E_GRID_Y + 80; y++)); do
        if [ "$(convert "$E2E_WORK/empty-table.png" -format "%[hex:p{200,$y}]" info:)" = FFFFFF ]; then
            E2E_BODY_TOP=$y
            return
        fi
    done
    e2e_fail "no empty table body below the column titles"
}

# The x of the middle of title-bar button $2 of window $1 (close is 0, button 1 next to it, and so on
# leftwards). Button widths follow their captions' font, so the white caption pixels on the bar are found
# and grouped: a gap of 8 pixels or more parts two buttons.
e2e_title_button_x() {
    local shot="$E2E_WORK/title-bar.png" wanted=$2 x right=-1 left=-1 found=-1 gap=0
    import -window "$1" -crop "x20+0+4" +repage "$shot" 2>/dev/null || e2e_fail "no picture of window $1"
    local columns
    # One character a column, left to right: 1 where any pixel of the column is white.
    columns=$(convert "$shot" -threshold 90% -colorspace gray -scale "x1!" -threshold 1% txt:- |
        awk -F'[,: ]+' 'NR > 1 { printf "%s", ($0 ~ /white|FFFFFF/) ? 1 : 0 }')
    for ((x = ${#columns} - 1; x >= 0; x--)); do
        if [ "${columns:x:1}" = 1 ]; then
            if [ "$right" -lt 0 ]; then right=$x; found=$((found + 1)); fi
            left=$x
            gap=0
        elif [ "$right" -ge 0 ]; then
            gap=$((gap + 1))
            if [ "$gap" -ge 8 ]; then
                [ "$found" -eq "$wanted" ] && { echo $(((left + right) / 2)); return 0; }
                right=-1
            fi
        fi
    done
    e2e_fail "no title-bar button $wanted on window $1"
}

# Right-clicks row $2 of MainWindow $1 and chooses item $3 of the menu that opens ($4 items, 2 when not
# given; they share the menu's height).
e2e_choose_row_menu_item() {
    local main=$1 row=$2 item=$3 items=${4:-2} menu mh mw
    e2e_pointer_to "$main" "$(e2e_cell_x 2)" "$(e2e_cell_y "$row")"
    xdotool click 3
    menu=$(e2e_wait_window "菜单")
    read -r _ _ mw mh <<<"$(e2e_window_geometry "$menu")"
    e2e_click "$menu" $((mw / 2)) $((mh * (2 * item - 1) / (2 * items)))
}

# Fills in the registration window $1 with account $2 and password $3 (twice), confirms and answers its
# "注册成功".
e2e_register() {
    local registration=$1
    e2e_click "$registration" 160 66 # 编辑框EX1_新账户
    e2e_type "$registration" "$2"
    e2e_click "$registration" 160 96 # 编辑框EX_密码
    e2e_type "$registration" "$3"
    e2e_click "$registration" 160 127 # 编辑框EX3_确认密码
    e2e_type "$registration" "$3"
    e2e_click "$registration" 292 126 # 按钮EX1_确认注册
    e2e_answer "提示 :" Return         # "注册成功"
}

# Logs in as $1 with password $2 from the login window once it is up and at rest. The welcome notice closes by
# itself; main is set to MainWindow's id once that notice is gone and the window stands in its place.
e2e_log_in() {
    local login welcome
    login=$(e2e_wait_window "登录")
    e2e_wait_settled "$login"
    e2e_click "$login" 168 60 # 编辑框EX_账户
    e2e_key "$login" ctrl+a
    e2e_type "$login" "$1"
    e2e_click "$login" 168 100 # 编辑框EX_密码
    e2e_type "$login" "$2"
    e2e_key "$login" Return
    welcome=$(e2e_wait_window "提示 :")
    main=$(e2e_wait_window "Velkaro")
    e2e_wait_id_gone "$welcome" 10
    # The login window fades out after the welcome box; on a loaded machine it is still there a while.
    e2e_wait_id_gone "$login" 10
    e2e_wait_geometry "$main" "50 50 1089 538"
}

# First start in a fresh run folder: the program started, its first-run notice answered and account $1
# registered with password $2 from the login window; the login window then comes back.
e2e_first_registration() {
    local login registration
    e2e_start_program
    e2e_answer "提示 :" Return
    login=$(e2e_wait_window "登录")
    e2e_wait_settled "$login"
    e2e_click "$login" 303 99 # 按钮EX1_注册
    registration=$(e2e_wait_window "注册")
    e2e_wait_settled "$registration"
    e2e_register "$registration" "$1" "$2"
}

# Whether MainWindow $1's hide box (选择框EX1显示密码) shows its tick: the inner square darkens with it.
e2e_hide_box_ticked() {
    local shot="$E2E_WORK/hide-box.png"
    import -window "$1" -crop 10x10+300+482 +repage "$shot" 2>/dev/null || return 1
    [ "$(convert "$shot" -colorspace gray -format '%[fx:mean < 0.9 ? 1 : 0]' info:)" = 1 ]
}
e2e_hide_box_is() { local now=0; e2e_hide_box_ticked "$1" && now=1; [ "$now" = "$2" ]; }

# Clicks the hide box of MainWindow $1 and waits until its tick shows the other state; a click the window
# never took is made once more.
e2e_toggle_hide_box() {
    local main=$1 wanted=1 try
    e2e_hide_box_ticked "$main" && wanted=0
    for try in 1 2; do
        e2e_click "$main" 305 487
        e2e_wait_for 5 e2e_hide_box_is "$main" "$wanted" && return 0
    done
    e2e_fail "the hide box did not change after two clicks"
}

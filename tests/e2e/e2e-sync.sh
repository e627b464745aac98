#!/usr/bin/env bash
# Two computers through a real sync engine: two Syncthing instances on 127.0.0.1 (their own homes, no
# discovery, no relays, static addresses) share one folder of each run folder's stores. Both sides edit
# different rows and one row differently while the link is paused; after the resume the engine keeps one side
# as the store and the other as a conflict copy. The second computer's next login folds the copy in (the row
# changed on both sides kept in both versions in the conflict window), saves, and moves the copy into 备份;
# the engine carries that back. Both sides then hold the same rows, none lost or doubled.
set -euo pipefail
source "${BASH_SOURCE[0]%/*}/lib.sh"

if ! command -v syncthing >/dev/null 2>&1; then
    echo "SKIP: syncthing is not installed (Debian: syncthing; scripts/bootstrap.sh installs it)" >&2
    exit "$E2E_SKIP"
fi

e2e_setup "$1"

ACCOUNT=alice
PASSWORD=secret1
SYNC_TIMEOUT=90
RUN_A=$E2E_RUN
RUN_B=$(mktemp -d "${TMPDIR:-/tmp}/velkaro-e2e-run-b.XXXXXX")
cp "$E2E_PROGRAM" "$RUN_B/"
PROGRAM_A=$E2E_PROGRAM
PROGRAM_B="$RUN_B/$(basename "$E2E_PROGRAM")"
ENGINE_PIDS=()

stop_engines() {
    local status=$? pid
    for pid in "${ENGINE_PIDS[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    if [ "$status" -eq 0 ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$RUN_B"; fi
    (exit "$status")
    e2e_cleanup
}
trap stop_engines EXIT

# --- The engines ------------------------------------------------------------------------------------------
free_ports() {
    /usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(4)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}
read -r SYNC_A SYNC_B GUI_A GUI_B <<<"$(free_ports)"
KEY=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
HOME_A="$E2E_WORK/engine-a"
HOME_B="$E2E_WORK/engine-b"
for home in "$HOME_A" "$HOME_B"; do
    syncthing generate --home="$home" --no-default-folder >"$home.generate.log" 2>&1 ||
        { cat "$home.generate.log" >&2; echo "SKIP: syncthing could not make its keys" >&2; exit "$E2E_SKIP"; }
done
ID_A=$(syncthing serve --home="$HOME_A" --device-id)
ID_B=$(syncthing serve --home="$HOME_B" --device-id)

# The stores, the account store and 备份 are shared; the program, its settings and locks are not.
for run in "$RUN_A" "$RUN_B"; do
    mkdir -p "$run/.stfolder"
    printf '%s\n' '!/*.edb' '!/备份' '!/备份/**' '*' >"$run/.stignore"
done

write_config() { # home run own-port other-id other-port gui-port own-id
    cat >"$1/config.xml" <<XML
<configuration version="36">
    <folder id="velkaro" label="velkaro" path="$2" type="sendreceive" rescanIntervalS="3600" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
        <device id="$7"></device>
        <device id="$4"></device>
        <maxConflicts>10</maxConflicts>
        <minDiskFree unit="%">0</minDiskFree>
        <markerName>.stfolder</markerName>
    </folder>
    <device id="$7" name="self" compression="metadata"><address>dynamic</address></device>
    <device id="$4" name="other" compression="metadata"><address>tcp://127.0.0.1:$5</address></device>
    <gui enabled="true" tls="false"><address>127.0.0.1:$6</address><apikey>$KEY</apikey></gui>
    <options>
        <listenAddress>tcp://127.0.0.1:$3</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <startBrowser>false</startBrowser>
        <urAccepted>-1</urAccepted>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <setLowPriority>false</setLowPriority>
        <!-- A test machine's disk may be nearly full with builds: the engine would stop the folder. -->
        <minHomeDiskFree unit="%">0</minHomeDiskFree>
    </options>
</configuration>
XML
}
write_config "$HOME_A" "$RUN_A" "$SYNC_A" "$ID_B" "$SYNC_B" "$GUI_A" "$ID_A"
write_config "$HOME_B" "$RUN_B" "$SYNC_B" "$ID_A" "$SYNC_A" "$GUI_B" "$ID_B"
for side in A B; do
    home_var=HOME_$side
    STNODEFAULTFOLDER=1 syncthing serve --home="${!home_var}" --no-browser --no-restart --no-upgrade \
        --logfile="$E2E_WORK/engine-$side.log" >"$E2E_WORK/engine-$side.out" 2>&1 &
    ENGINE_PIDS+=($!)
done

rest() { # port method path
    curl -sf -X "$2" -H "X-API-Key: $KEY" "http://127.0.0.1:$1$3"
}
json() { /usr/bin/python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
engine_up() { rest "$1" GET /rest/system/ping >/dev/null 2>&1; }
e2e_wait_for 30 engine_up "$GUI_A" && e2e_wait_for 30 engine_up "$GUI_B" ||
    { cat "$E2E_WORK"/engine-*.out >&2; echo "SKIP: the sync engine did not start" >&2; exit "$E2E_SKIP"; }
connected() { [ "$(rest "$1" GET /rest/system/connections | json "d['connections']['$2']['connected']")" = True ]; }
e2e_wait_for "$SYNC_TIMEOUT" connected "$GUI_A" "$ID_B" || e2e_fail "the engines did not connect"
e2e_log "two engines up and connected (sync ports $SYNC_A, $SYNC_B)"

idle() { [ "$(rest "$1" GET '/rest/db/status?folder=velkaro' | json "d['state'] + str(d['needTotalItems'])")" = idle0 ]; }
# The same stores on both sides, and both engines at rest.
same_stores() {
    local name
    idle "$GUI_A" && idle "$GUI_B" || return 1
    for name in DL.edb "${ACCOUNT}data.edb"; do
        [ -f "$RUN_A/$name" ] && cmp -s "$RUN_A/$name" "$RUN_B/$name" || return 1
    done
    [ "$(cd "$RUN_A" && ls -1 ./*.edb 备份 2>/dev/null)" = "$(cd "$RUN_B" && ls -1 ./*.edb 备份 2>/dev/null)" ]
}
scan() { rest "$1" POST '/rest/db/scan?folder=velkaro' >/dev/null; }

# --- Driving one computer ----------------------------------------------------------------------------------
press_export() { e2e_click "$main" 80 489; }
press_import() { e2e_click "$main" 200 489; }
press_read() { e2e_click "$main" 673 490; }
press_close() { e2e_click "$1" $(($(e2e_window_size "$1" | cut -dx -f1) - 18)) 14; }
click_cell() { e2e_click "$main" "$(e2e_cell_x "$2")" "$(e2e_cell_y "$1")"; }
type_into_cell() {
    click_cell "$1" "$2"
    e2e_key "$main" ctrl+a
    e2e_type "$main" "$3"
    e2e_key "$main" Return
}
save_and_confirm() {
    e2e_click_until_window "$main" 782 490 "提示" # 保存
    e2e_answer "提示" space                        # "确认保存"
    e2e_answer "提示 :" Return                     # "保存成功"
}
export_to() {
    press_export
    e2e_file_dialog "另存为" "$1"
    e2e_answer "提示" Return
}
close_program() {
    press_close "$main"
    e2e_wait_program_end || e2e_fail "the program did not end"
    [ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
}
# Starts the program of one side; a first start there shows its notice before the login window.
start_side() {
    E2E_PROGRAM=$1
    e2e_start_program
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until e2e_window_titled_shown "登录"; do
        if e2e_window_titled_shown "提示 :"; then e2e_answer "提示 :" Return; fi
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "no login window; visible: $(e2e_list_windows)"
        sleep 0.1
    done
}
log_in_and_read() {
    e2e_log_in "$ACCOUNT" "$PASSWORD"
    e2e_measure_body_top "$main"
    press_read
    e2e_toggle_hide_box "$main"
}
# An export's rows (eight cells each, back to back), one a line, sorted.
sorted_rows() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
cells = open(sys.argv[1], "rb").read().decode("gb18030").split("--")[:-1]
rows = ["--".join(cells[i:i + 8]) for i in range(0, len(cells), 8)]
print("\n".join(sorted(rows)))
PY
}

# --- The common store ---------------------------------------------------------------------------------------
e2e_first_registration "$ACCOUNT" "$PASSWORD"
e2e_log_in "$ACCOUNT" "$PASSWORD"
e2e_measure_body_top "$main"
e2e_toggle_hide_box "$main"
for n in 1 2 3; do
    printf '类别%s--user%s--pw%s--138000000%s--u%s@example.com--1101011990010112%s--张%s--www.site%s.example.cn--' \
        "$n" "$n" "$n" "$n" "$n" "$n" "$n" "$n"
done | iconv -f UTF-8 -t GB18030 >"$E2E_WORK/common.txt"
press_import
e2e_file_dialog "打开" "$E2E_WORK/common.txt"
save_and_confirm
close_program
e2e_wait_for "$SYNC_TIMEOUT" same_stores || e2e_fail "the common store did not reach the second computer"
e2e_log "the common store is on both computers"

# --- Apart: each side edits its own row and row 2 differently -------------------------------------------------
rest "$GUI_A" POST /rest/system/pause >/dev/null
rest "$GUI_B" POST /rest/system/pause >/dev/null
apart() { ! connected "$GUI_A" "$ID_B" && ! connected "$GUI_B" "$ID_A"; }
e2e_wait_for "$SYNC_TIMEOUT" apart || e2e_fail "the link did not pause"

start_side "$PROGRAM_A"
log_in_and_read
type_into_cell 1 4 a111
type_into_cell 2 4 a222
save_and_confirm
close_program
start_side "$PROGRAM_B"
log_in_and_read
type_into_cell 3 4 b333
type_into_cell 2 4 b222
save_and_confirm
close_program
scan "$GUI_A"
scan "$GUI_B"
e2e_wait_for "$SYNC_TIMEOUT" idle "$GUI_A" && e2e_wait_for "$SYNC_TIMEOUT" idle "$GUI_B" || e2e_fail "no scan"
e2e_log "both sides saved while apart"

rest "$GUI_A" POST /rest/system/resume >/dev/null
rest "$GUI_B" POST /rest/system/resume >/dev/null
copy_on_both() {
    compgen -G "$RUN_A/${ACCOUNT}data.sync-conflict-*.edb" >/dev/null &&
        compgen -G "$RUN_B/${ACCOUNT}data.sync-conflict-*.edb" >/dev/null && same_stores
}
e2e_wait_for "$SYNC_TIMEOUT" copy_on_both || e2e_fail "no conflict copy on both sides: $(ls "$RUN_A" "$RUN_B")"
copy=$(basename "$(compgen -G "$RUN_B/${ACCOUNT}data.sync-conflict-*.edb")")
e2e_log "the engine kept a conflict copy: $copy"

# --- The fold-in at the second computer's login --------------------------------------------------------------
start_side "$PROGRAM_B"
e2e_log_in "$ACCOUNT" "$PASSWORD"
conflicts=$(e2e_wait_window "合并冲突")
e2e_wait_settled "$conflicts"
success_shown() { [ -n "$(e2e_windows_titled "提示 :")" ]; }
for try in 1 2 3; do
    e2e_click "$conflicts" 580 336 # 按钮EX两行都保留
    e2e_click "$conflicts" 478 372 # 按钮EX完成合并, usable once the row has its choice
    e2e_wait_for 5 success_shown && break
done
e2e_answer "提示 :" Return # "保存成功" with what the copy brought
e2e_wait_window_gone "合并冲突"
[ -f "$RUN_B/备份/$copy" ] || e2e_fail "the copy is not in 备份: $(ls "$RUN_B" "$RUN_B/备份")"
[ ! -e "$RUN_B/$copy" ] || e2e_fail "the copy stayed beside the store"
e2e_measure_body_top "$main"
e2e_toggle_hide_box "$main"
export_to "$E2E_WORK/b.txt"
close_program
e2e_log "folded in on the second computer"

back_on_a() { [ ! -e "$RUN_A/$copy" ] && [ -f "$RUN_A/备份/$copy" ] && same_stores; }
e2e_wait_for "$SYNC_TIMEOUT" back_on_a || e2e_fail "the merged store did not come back: $(ls "$RUN_A" "$RUN_A/备份")"
start_side "$PROGRAM_A"
log_in_and_read
export_to "$E2E_WORK/a.txt"
close_program

row() { printf '类别%s--user%s--%s--138000000%s--u%s@example.com--1101011990010112%s--张%s--www.site%s.example.cn' \
    "$1" "$1" "$2" "$1" "$1" "$1" "$1" "$1"; }
{ row 1 a111; echo; row 2 a222; echo; row 2 b222; echo; row 3 b333; echo; } | sort >"$E2E_WORK/expected.txt"
sorted_rows "$E2E_WORK/b.txt" >"$E2E_WORK/b.sorted"
sorted_rows "$E2E_WORK/a.txt" >"$E2E_WORK/a.sorted"
diff "$E2E_WORK/expected.txt" "$E2E_WORK/b.sorted" >&2 || e2e_fail "the second computer's rows are not both sides'"
diff "$E2E_WORK/b.sorted" "$E2E_WORK/a.sorted" >&2 || e2e_fail "the two computers hold different rows"
e2e_log "passed"

#!/usr/bin/env bash
# Fails when a source file includes a header from a folder above its own. The floors, lowest first; each
# folder may include its own headers and those of the folders listed after it. The generated
# BuildSettings.h and system headers (<...>) are open to every folder.
set -euo pipefail

declare -A may_include=(
    [text]=""
    [vault]="text"
    [kit]="vault text"
    [session]="vault text"
    [entries]="kit vault text"
    [passwords]="entries kit vault text"
    [exchange]="entries kit vault text"
    [accounts]="passwords session kit vault text"
    [notebook]="exchange entries session kit vault text"
    [autotype]="passwords entries session kit vault text"
    [desktop]="accounts passwords session kit vault text"
    [app]="desktop autotype notebook accounts exchange passwords entries session kit vault text"
)

root="${1:-$(dirname "$0")/../src}"
status=0
while IFS= read -r file; do
    folder="${file#"$root"/}"
    folder="${folder%%/*}"
    if [ -z "${may_include[$folder]+set}" ]; then
        echo "$file: the folder $folder has no floor in scripts/check-includes.sh"
        status=1
        continue
    fi
    while IFS=: read -r line header; do
        [ "$header" = "BuildSettings.h" ] && continue
        target="${header%%/*}"
        if [ "$target" = "$header" ]; then
            echo "$file:$line: \"$header\" names no folder"
            status=1
        elif [ "$target" != "$folder" ] && [[ " ${may_include[$folder]} " != *" $target "* ]]; then
            echo "$file:$line: $folder may not include \"$header\" (from $target)"
            status=1
        fi
    done < <(awk -F'"' '/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ { print FNR ":" $2 }' "$file")
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
exit $status

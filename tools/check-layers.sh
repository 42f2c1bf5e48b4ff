#!/usr/bin/env bash
# Layer check: every #include "..." of the program's sources must point down the table
# of layers below (or stay inside its own layer), and no source file may pass 600 lines.
# Prints each offending include or file and exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly MaxLines=600

# The layer of a source path (without its extension), or nothing for a file no layer
# claims. The folders are split by file where one folder holds two layers.
layer_of() {
    local path=${1%.*}
    case $path in
        platform/*) echo platform ;;
        console/*) echo console ;;
        shell/presentation | shell/screen_output | shell/deliverable | shell/startup_state | \
            shell/screen_layout | shell/status_panel) echo presentation ;;
        search/*) echo search ;;
        browser/frame | browser/list_window) echo painting ;;
        commands/*) echo commands ;;
        viewer/*) echo viewer ;;
        browser/browse) echo browse ;;
        shell/startup | shell/search_run | shell/exit_handler | shell/usage_screen | shell/standard_options | \
            shell/main) echo top ;;
        *) ;;
    esac
}

# The layers each layer may include, bottom up. A layer may always include itself.
declare -A Allowed=(
    [platform]=""
    [console]="platform"
    [presentation]="console platform"
    [search]="presentation console platform"
    [painting]="search presentation console platform"
    [commands]="painting search presentation console platform"
    [viewer]="presentation console platform"
    [browse]="commands viewer painting search presentation console platform"
    [top]="browse commands viewer painting search presentation console platform"
)

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

mapfile -t sources < <(find shell search browser commands viewer console platform \
    -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)

for file in "${sources[@]}"; do
    from=$(layer_of "$file")
    if [[ -z $from ]]; then
        fail "$file: in no layer (add it to tools/check-layers.sh)"
        continue
    fi
    while IFS= read -r match; do
        number=${match%%:*}
        target=${match#*:}
        target=${target#*\"}
        target=${target%%\"*}
        to=$(layer_of "$target")
        if [[ -z $to ]]; then
            fail "$file:$number: includes \"$target\", which is in no layer"
        elif [[ $to != "$from" && " ${Allowed[$from]} " != *" $to "* ]]; then
            fail "$file:$number: $from includes $to (\"$target\"): not allowed"
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done

# Only the platform reaches the operating system: no host header above it, nor in the
# fuzz targets (what they need of the host comes through the platform or tests/support).
while IFS= read -r match; do
    fail "$match: a host header above the platform"
done < <(grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/|linux/|unistd|fcntl|dirent|termios|signal|pthread|poll|pty|spawn|mntent)' \
    shell search browser commands viewer console fuzz --include='*.cpp' --include='*.hpp' || true)

# Files of one job: the tests, benchmarks and fuzz targets are held to the same size.
while IFS= read -r file; do
    lines=$(wc -l <"$file")
    ((lines > MaxLines)) && fail "$file: $lines lines (at most $MaxLines)"
done < <(find shell search browser commands viewer console platform tests bench fuzz \
    -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)

if ((failures > 0)); then
    echo "check-layers: $failures problem(s)"
    exit 1
fi
echo "check-layers: ${#sources[@]} files, every include points down"

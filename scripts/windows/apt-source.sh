# shellcheck shell=bash
# Debian source packages fetched through a private apt configuration. Sourced by
# scripts/windows.sh.

# deb-src entries for the suites this machine already uses, kept in a private apt
# configuration so that the system's own sources stay as they are.
win_apt_source_lists() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$f" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                deb = 0; off = 0; out = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^#/) continue
                    if ($i ~ /^Types:/) {
                        if ($i ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
                        continue
                    }
                    if (tolower($i) ~ /^enabled:[[:space:]]*no/) off = 1
                    out = out $i "\n"
                }
                if (deb && !off) printf "Types: deb-src\n%s\n", out
            }' "$f" >"$1/sources.list.d/$(basename "$f")"
    done
}

win_fetch_source() { # DIR SOURCE=VERSION [apt-get source options]: fetched into DIR
    local dir=$1 package=$2 apt=$1/apt
    shift 2
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    win_apt_source_lists "$apt" >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list"
        -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    [ "$(id -u)" -eq 0 ] && opts+=(-o APT::Sandbox::User=root)
    apt-get "${opts[@]}" update
    (cd "$dir" && apt-get "${opts[@]}" source "$@" "$package")
    rm -rf "$apt"
}

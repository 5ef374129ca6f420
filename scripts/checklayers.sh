#!/usr/bin/env bash
# Fails when a file of a library includes a header of a library above its own. The libraries stack
#   common < geometry < render < model < view < dialogs < editor < program (slicer/main.cpp, Stratel)
# and the printer host beside them: fwtool (host/fw_tool) uses common, host uses common and fwtool.
# Headers are named from the root ("slicer/model/project.h"); a name relative to the including file's folder
# counts by the file it names. tools/, tests/ and bench/ may include anything and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

folders=()
for d in common slicer host; do
    [ -d "$d" ] && folders+=("$d")
done
[ ${#folders[@]} -gt 0 ] || exit 0

# Every #include of a source or header, and every promoted widget's header in a form, as file:line:name.
{
    find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
        xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' |
        sed -E 's/^([^:]+:[0-9]+):[^"<]*["<]([^">]+)[">].*/\1:\2/' || true
    find "${folders[@]}" -type f -name '*.ui' -print0 |
        xargs -0 -r grep -HnE '<header[^>]*>[^<]+</header>' |
        sed -E 's/^([^:]+:[0-9]+):.*<header[^>]*>([^<]+)<\/header>.*/\1:\2/' || true
} | awk -F: '
# The library of a path; empty for a path outside the libraries (Qt, the system, a generated form header).
function library(path) {
    if (path ~ /^common\//) return "common"
    if (path ~ /^slicer\/geometry\//) return "geometry"
    if (path ~ /^slicer\/render\//) return "render"
    if (path ~ /^slicer\/model\//) return "model"
    if (path ~ /^slicer\/view\//) return "view"
    if (path ~ /^slicer\/dialogs\//) return "dialogs"
    if (path ~ /^slicer\/editor\//) return "editor"
    if (path ~ /^slicer\/[^\/]+$/) return "program"
    if (path ~ /^host\/fw_tool\//) return "fwtool"
    if (path ~ /^host\//) return "host"
    if (path ~ /^(tools|tests|bench)\//) return substr(path, 1, index(path, "/") - 1)
    return ""
}
# The path of a name relative to a folder, with "." and ".." resolved.
function join(dir, name,    parts, n, i, out, k, path) {
    n = split(dir "/" name, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (k > 0) k--; continue }
        out[++k] = parts[i]
    }
    path = out[1]
    for (i = 2; i <= k; i++) path = path "/" out[i]
    return path
}
function exists(path,    line, r) {
    r = (getline line < path)
    close(path)
    return r >= 0
}
BEGIN {
    # The libraries each library may include from, itself among them.
    split("common geometry render model view dialogs editor program", order, " ")
    for (i = 1; i <= 8; i++)
        for (j = 1; j <= i; j++) allowed[order[i], order[j]] = 1
    allowed["fwtool", "common"] = allowed["fwtool", "fwtool"] = 1
    allowed["host", "common"] = allowed["host", "fwtool"] = allowed["host", "host"] = 1
}
{
    file = $1; line = $2; name = $3
    from = library(file)
    if (from == "" || from == "tools" || from == "tests" || from == "bench") next
    target = name
    if (library(name) == "") {
        dir = file
        sub(/\/[^\/]*$/, "", dir)
        relative = join(dir, name)
        if (exists(relative)) target = relative
    }
    to = library(target)
    if (to == "" || (from, to) in allowed) next
    printf "%s:%s: includes %s: %s may not use %s\n", file, line, name, from, to > "/dev/stderr"
    failed = 1
}
END {
    if (failed) {
        print "layering: a library includes a header of a library above its own" > "/dev/stderr"
        exit 1
    }
}'

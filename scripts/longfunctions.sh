#!/bin/sh
# Lists the functions (and lambdas' enclosing functions) longer than a limit,
# longest first: scripts/longfunctions.sh [LIMIT] [DIR...]
limit=${1:-100}; shift 2>/dev/null
dirs=${*:-app imagewin pictures widgets analysis cli engine imagefiles spectra fit starphoto}
cd "$(dirname "$0")/.." || exit 1
for d in $dirs; do
    ctags --langmap=c++:+.inc --kinds-c++=f --fields=+ne -o - -R "$d" 2>/dev/null
done | awk -F'\t' -v limit="$limit" '{
    line = 0; end = 0
    for (i = 4; i <= NF; ++i) {
        if ($i ~ /^line:/) line = substr($i, 6)
        if ($i ~ /^end:/) end = substr($i, 5)
    }
    if (end - line + 1 > limit) printf "%5d %s:%d %s\n", end - line + 1, $2, line, $1
}' | sort -rn

#!/usr/bin/env bash
# Runs one of the tree's registered tests again with its programs in a Wine prefix set to
# another Windows version (QYX_WINVER, see cmake/wine-run.sh): the test's own command,
# environment and working folder as ctest has them, so the run follows the test as it is.
#   run_in_version.sh BUILD_DIR VERSION TEST_NAME [PROGRAM OTHER_PROGRAM]
# With the last two, OTHER_PROGRAM stands in for PROGRAM in the test's command (a test
# build of the installer). Exits with the test's code (77 when it skipped).
set -u
build=$1 version=$2 name=$3 from=${4:-} to=${5:-}
listing=$(ctest --test-dir "$build" --show-only=json-v1 -R "^${name}\$" 2>/dev/null) ||
  { echo "ctest cannot list the tests of $build"; exit 1; }
# One line per item: the working folder, then NUL-separated command words and
# environment entries, read back by bash without a shell in between.
eval "$(printf '%s' "$listing" | python3 -c '
import json, shlex, sys
tests = [t for t in json.load(sys.stdin).get("tests", []) if t.get("name") == sys.argv[1]]
if len(tests) != 1:
    print("echo %s; exit 1" % shlex.quote("no single test named %s" % sys.argv[1]))
    sys.exit(0)
t = tests[0]
props = {p["name"]: p["value"] for p in t.get("properties", [])}
env = props.get("ENVIRONMENT", [])
words = [sys.argv[3] if sys.argv[2] and w == sys.argv[2] else w for w in t["command"]]
print("cmd=(%s)" % " ".join(shlex.quote(w) for w in words))
print("env=(%s)" % " ".join(shlex.quote(e) for e in (env if isinstance(env, list) else [env])))
print("dir=%s" % shlex.quote(props.get("WORKING_DIRECTORY", ".")))
' "$name" "$from" "$to")"
echo "=== $name with Windows version $version"
cd "$dir" || exit 1
exec env "${env[@]}" QYX_WINVER="$version" "${cmd[@]}"

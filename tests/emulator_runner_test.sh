#!/usr/bin/env bash
# An emulator runner's answers where it cannot do its job (scripts/wine32, the 32-bit Windows
# one, or scripts/qemu-user, the ARM one, for one processor): a refused namespace or binfmt_misc is a skip (exit 77, with its
# reason, before anything is downloaded), a set-up that fails is a failure that leaves nothing
# half-made behind, and a folder without its "ready" file is never used. Fake unshare and
# apt-get commands stand in front of the real ones on PATH.
# Usage: emulator_runner_test.sh RUNNER [ARCH]
set -uo pipefail
runner=$1
runner_name=$(basename "$runner")
name=$runner_name
# The runner's own first argument, if it takes one.
arch=()
[ -z "${2:-}" ] || arch=("$2")
# What a set-up of each runner is called in the cache: a made one (here a stale one, without
# its "ready" file) and the scratch folder of a killed one; and a program for it to run.
case $runner_name in
wine32)
  version=$(dpkg-query -W -f='${Version}' libwine:amd64 | tr ':' '_')
  stale=wine32-$version-qemu-1_10.0.0 scratch=wine32-setup.killed program=probe.exe
  emulator=qemu-i386
  ;;
qemu-user)
  emulator=qemu-${2/armv7/arm}
  stale=$emulator-debian-1_10.0.0 scratch=$emulator-setup.killed program=probe
  name="$name ${arch[*]}"
  ;;
*)
  echo "no cases for runner $name"
  exit 1
  ;;
esac
. "$(dirname "$0")/script_cases.sh"

# Writes a fake COMMAND into folder $1 that logs its arguments and then runs the shell text $3.
fake() {
  mkdir -p "$1"
  printf '#!/bin/sh\necho "$*" >>"%s/calls"\n%s\n' "$tmp" "$3" >"$1/$2"
  chmod +x "$1/$2"
}
fake "$tmp/no-namespace" unshare 'echo "unshare: unshare failed: Operation not permitted" >&2; exit 1'
fake "$tmp/no-binfmt" unshare \
  'case "$*" in *binfmt_misc*) echo "mount: permission denied" >&2; exit 32;; esac; exec /usr/bin/unshare "$@"'
for folder in no-namespace no-binfmt; do
  fake "$tmp/$folder" apt-get 'exit 100'
done
fake "$tmp/no-mirror" apt-get 'case "$1" in indextargets) exec /usr/bin/apt-get "$@";; esac; exit 100'

# Runs the runner with the fakes in folder $1 first on PATH and a cache of its own; sets $status
# and leaves its output in $tmp/out.
run() {
  local fakes=$1
  shift
  rm -f "$tmp/calls"
  XDG_CACHE_HOME=$tmp/cache PATH="$tmp/$fakes:$PATH" bash "$runner" "${arch[@]}" "$@" >"$tmp/out" 2>&1
  status=$?
}

# fakes|arguments|the reason the skip gives
skips=(
  "no-namespace|--check|no user and mount namespace here"
  "no-namespace|--setup|no user and mount namespace here"
  "no-namespace|$program|no user and mount namespace here"
  "no-binfmt|--check|no private binfmt_misc here"
  "no-binfmt|$program|no private binfmt_misc here"
)
for row in "${skips[@]}"; do
  IFS='|' read -r fakes arguments reason <<<"$row"
  echo "case: $fakes, $name $arguments"
  run "$fakes" "$arguments"
  [ "$status" = 77 ] || fail "$fakes, $arguments: exit status $status, not 77: $(cat "$tmp/out")"
  grep -q "$reason" "$tmp/out" || fail "$fakes, $arguments: no reason given: $(cat "$tmp/out")"
  grep -qw "update\|download" "$tmp/calls" 2>/dev/null &&
    fail "$fakes, $arguments: apt-get was called before the skip"
done

if [ "$runner_name" = wine32 ]; then
  echo "case: the gate runs nothing where the runner is refused"
  PATH="$tmp/no-namespace:$PATH" bash "$(dirname "$0")/wine32_gate.sh" "$runner" \
    touch "$tmp/gate-ran" >"$tmp/out" 2>&1
  status=$?
  [ "$status" = 77 ] || fail "gate: exit status $status, not 77"
  [ -e "$tmp/gate-ran" ] && fail "gate: the command ran"
fi

echo "case: a download that fails is a failure, with nothing left behind, not even before it"
if ! bash "$runner" "${arch[@]}" --check >"$tmp/out"; then
  echo "skipped: the set-up cannot start here: $(cat "$tmp/out")"
  [ "$failures" = 0 ] && exit 77
  exit 1
fi
stale=$tmp/cache/launcher/$stale
mkdir -p "$stale"
: >"$stale/$emulator"
chmod +x "$stale/$emulator"
mkdir "$tmp/cache/launcher/$scratch"
run no-mirror "$program"
[ "$status" = 1 ] || fail "failed download: exit status $status, not 1: $(cat "$tmp/out")"
grep -q "apt-get update failed" "$tmp/out" || fail "failed download: $(cat "$tmp/out")"
grep -qw update "$tmp/calls" || fail "a folder without its ready file was used, not made again"
left=$(cd "$tmp/cache/launcher" && ls -A | grep -v '\.lock$')
[ -z "$left" ] || fail "failed download: left behind in the cache: $left"

report "$name runner" "all cases passed"

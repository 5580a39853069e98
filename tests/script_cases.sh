# Sourced by the shell tests: a scratch folder in $tmp, removed when the script exits; fail,
# which reports a failed case and counts it; and report, which ends the script's cases.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# report NAME TEXT: says "NAME: TEXT" where every case passed, else how many failed; the
# status is 0 only where every case passed, so a script ends with it.
report() {
  if [ "$failures" = 0 ]; then
    echo "$1: $2"
  else
    echo "$1: $failures failures"
  fi
  [ "$failures" = 0 ]
}

# Sourced by the scripts. quietly COMMAND...: runs a configure or a build with
# its output set aside; when the command fails, that output (the compiler's
# errors) is shown on standard error and its exit status is returned.
quietly() {
  quietly_log=$(mktemp "${TMPDIR:-/tmp}/suite-build.XXXXXX")
  quietly_status=0
  "$@" >"$quietly_log" 2>&1 || quietly_status=$?
  if [ "$quietly_status" -ne 0 ]; then
    cat "$quietly_log" >&2
    echo "Failed with exit code $quietly_status: $*" >&2
  fi
  rm -f "$quietly_log"
  return "$quietly_status"
}

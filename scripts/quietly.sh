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

# say TEXT...: a message of the scripts, its lines broken between words to
# fit the terminal (80 columns when it is not one).
say() {
  say_width=$(tput cols 2>/dev/null || echo 80)
  [ "$say_width" -gt 1 ] 2>/dev/null || say_width=80
  printf '%s\n' "$*" | fold -s -w "$say_width"
}

#!/bin/sh
# Compiler launcher: runs one compile, then keeps a copy of the dependency
# file it wrote (-MF <file>) as <file>.opened. Ninja reads and deletes the
# original; the include check (check_includes.cmake, OPENED) judges the copy,
# so what the compiler actually opened is judged as well as the text.
"$@" || exit
depfile=
previous=
for argument in "$@"; do
  if [ "$previous" = "-MF" ]; then depfile=$argument; fi
  previous=$argument
done
if [ -n "$depfile" ] && [ -f "$depfile" ]; then
  ln -f "$depfile" "$depfile.opened" 2>/dev/null || cp -f "$depfile" "$depfile.opened"
fi

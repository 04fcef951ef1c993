# The layers of the suite and their boundaries, as data. The build checks
# every source file against them (check_includes.cmake) before any library
# is built; docs/ARCHITECTURE.md explains the rules.
#
# SUITE_LAYERS: the top-level folders, lowest first.
# SUITE_<layer>_USES: the layers whose public headers its code may include.
# SUITE_<layer>_PUBLIC: its public headers, those some other layer's code
#   includes; the rest are private to it.
# SUITE_<layer>_TESTING: headers that tests anywhere may include as well
#   (fault injection, shared fixtures); a header under a tests/ folder
#   always counts as one.
# Files under tests/, bench/ and fuzz/ folders are tests: they may include
# their own layer's private headers and any layer's public and testing
# headers.
# SUITE_SYSTEM_PRIVATE: system headers of libraries linked privately, with
#   the one layer that may include them.
# SUITE_<layer>_LIBRARIES: the libraries of its code. Each library and
#   program links the libraries of the layers its layer uses and no others
#   (suite_link_layer in CMakeLists.txt), so a call across a boundary fails
#   at link time as an include does at the check.

set(SUITE_LAYERS platform support dbase console convert unzip command runtime install stewcheck tests)

set(SUITE_platform_USES "")
set(SUITE_platform_PUBLIC bios.h codeset.h cp437.h crt.h dos.h exit_codes.h int53.h int53_wire.h keys.h posix.h
  terminal.h
  text_page.h)
set(SUITE_platform_TESTING host.h)

set(SUITE_support_USES platform)
set(SUITE_support_PUBLIC command_line.h country.h errors.h helpers.h)

set(SUITE_dbase_USES platform support)
set(SUITE_dbase_PUBLIC dbase.h engine.h)
set(SUITE_dbase_TESTING engine_testing.h)

set(SUITE_console_USES platform support)
set(SUITE_console_PUBLIC gets.h screen.h)

set(SUITE_convert_USES platform support dbase console)
set(SUITE_convert_PUBLIC "")

# The outside programs we provide: the archive tool, the command
# interpreter and the resident run time. Each is a program of its own; no
# other layer includes their headers.
set(SUITE_unzip_USES platform support)
set(SUITE_unzip_PUBLIC "")

set(SUITE_command_USES platform support)
set(SUITE_command_PUBLIC "")

set(SUITE_runtime_USES platform support dbase)
set(SUITE_runtime_PUBLIC "")

set(SUITE_install_USES platform support console)
set(SUITE_install_PUBLIC "")

set(SUITE_stewcheck_USES platform support)
set(SUITE_stewcheck_PUBLIC "")

# The end-to-end tests drive finished programs; their helpers are tests.
set(SUITE_tests_USES platform)
set(SUITE_tests_PUBLIC "")
# The fault runners' shared settings and kill (the converter's and the run time's).
set(SUITE_tests_TESTING faults/fault_points.h)

set(SUITE_SYSTEM_PRIVATE termkey.h=platform term.h=platform)

set(SUITE_platform_LIBRARIES platform)
set(SUITE_support_LIBRARIES support)
set(SUITE_dbase_LIBRARIES dbase)
set(SUITE_console_LIBRARIES console)
set(SUITE_convert_LIBRARIES convert)
set(SUITE_unzip_LIBRARIES pkunzip_core pkunzip_methods)
set(SUITE_command_LIBRARIES "")
set(SUITE_runtime_LIBRARIES xbase_runtime_core)
set(SUITE_install_LIBRARIES installation)
set(SUITE_stewcheck_LIBRARIES stewcheck_image)
set(SUITE_tests_LIBRARIES "")

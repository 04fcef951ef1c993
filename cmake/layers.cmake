# The layers of the suite and their boundaries, as data. The build checks
# every source file against them (check_includes.cmake) before any library
# is built; docs/ARCHITECTURE.md explains the rules.
#
# SUITE_LAYERS: the layers' folders, lowest first (a top-level folder, or
#   a service's folder inside the platform).
# SUITE_<layer>_USES: the layers whose public headers its code may include.
# SUITE_<layer>_PUBLIC: its public headers, those some other layer's code
#   includes; the rest are private to it.
# SUITE_<layer>_INNER: headers public only to the layers of the same
#   top-level folder (the platform's services).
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

# The platform is a folder per service, each a layer of its own; the
# layers above use them all (SUITE_PLATFORM).
set(SUITE_PLATFORM platform/host platform/int53 platform/dos platform/screen)
set(SUITE_LAYERS ${SUITE_PLATFORM} support dbase console convert unzip command runtime install
  stewcheck tests)

# The host-call table (inner: the platform's services and tests only) and
# the run time's POSIX calls over it.
set(SUITE_platform/host_USES "")
set(SUITE_platform/host_PUBLIC posix.h loaded_library.h)
set(SUITE_platform/host_INNER host.h)
set(SUITE_platform/host_TESTING host.h)

set(SUITE_platform/int53_USES platform/host)
set(SUITE_platform/int53_PUBLIC int53.h int53_wire.h)

set(SUITE_platform/dos_USES platform/host platform/int53)
set(SUITE_platform/dos_PUBLIC dos.h exit_codes.h)

set(SUITE_platform/screen_USES platform/host platform/dos)
set(SUITE_platform/screen_PUBLIC bios.h codeset.h cp437.h crt.h keys.h terminal.h text_page.h)

set(SUITE_support_USES ${SUITE_PLATFORM})
set(SUITE_support_PUBLIC command_line.h country.h errors.h helpers.h)

set(SUITE_dbase_USES ${SUITE_PLATFORM} support)
set(SUITE_dbase_PUBLIC dbase.h engine.h)
set(SUITE_dbase_TESTING engine_testing.h)

set(SUITE_console_USES ${SUITE_PLATFORM} support)
set(SUITE_console_PUBLIC gets.h screen.h)

set(SUITE_convert_USES ${SUITE_PLATFORM} support dbase console)
set(SUITE_convert_PUBLIC "")

# The outside programs we provide: the archive tool, the command
# interpreter and the resident run time. Each is a program of its own; no
# other layer includes their headers.
set(SUITE_unzip_USES ${SUITE_PLATFORM} support)
set(SUITE_unzip_PUBLIC "")

set(SUITE_command_USES ${SUITE_PLATFORM} support)
set(SUITE_command_PUBLIC "")

set(SUITE_runtime_USES ${SUITE_PLATFORM} support dbase)
set(SUITE_runtime_PUBLIC "")

set(SUITE_install_USES ${SUITE_PLATFORM} support console)
set(SUITE_install_PUBLIC "")

set(SUITE_stewcheck_USES ${SUITE_PLATFORM} support)
set(SUITE_stewcheck_PUBLIC "")

# The end-to-end tests drive finished programs; their helpers are tests.
set(SUITE_tests_USES ${SUITE_PLATFORM})
set(SUITE_tests_PUBLIC "")
# The fault runners' shared settings and kill (the converter's and the run time's).
set(SUITE_tests_TESTING faults/fault_points.h)

set(SUITE_SYSTEM_PRIVATE termkey.h=platform/screen term.h=platform/screen)

set(SUITE_platform/host_LIBRARIES platform_host)
set(SUITE_platform/int53_LIBRARIES platform_int53)
set(SUITE_platform/dos_LIBRARIES platform_dos)
set(SUITE_platform/screen_LIBRARIES platform_screen)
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

# Judges what the compiled code of every production module (a .cpp and its
# header) can write outside a call: each object in a writable data section
# (.data, .bss and their thread-local kin) must be the module's one state
# object or a constant built once at start, as module_state.cmake lists
# them. A loose global, a second state object of a module or an entry the
# code no longer has stops the build with the module and the object named.
#
#   cmake -DOBJECTS=<file naming the object files, one a line>
#         -DBINARY=<build dir> -DROOT=<source dir> -DOBJDUMP=<objdump>
#         -DSTAMP=<stamp file> [-DSTATE=<list, module_state.cmake by default>]
#         -P check_state.cmake
#
# An object file <BINARY>/<dir>/CMakeFiles/<target>.dir/<file>.o is the
# module <dir>/<file> (an object that names no source is a problem too);
# files under tests/, bench/ and fuzz/ folders are tests and not judged.
cmake_policy(VERSION 3.25)
if(NOT STATE)
  set(STATE ${CMAKE_CURRENT_LIST_DIR}/module_state.cmake)
endif()
include(${STATE})
file(REMOVE ${STAMP})

set(problems "")

# The list's own rule: one state object per module.
set(listed_modules "")
set(state_entries "")
list(LENGTH SUITE_MODULE_STATE state_length)
math(EXPR last "${state_length} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR name_at "${at} + 1")
  list(GET SUITE_MODULE_STATE ${at} module)
  list(GET SUITE_MODULE_STATE ${name_at} name)
  if(module IN_LIST listed_modules)
    list(APPEND problems "${module}: a second state object (${name}), where a module keeps its state in one")
  endif()
  list(APPEND listed_modules ${module})
  list(APPEND state_entries "${module}|${name}")
endforeach()
set(constant_entries "")
list(LENGTH SUITE_MODULE_CONSTANTS constant_length)
if(constant_length GREATER 0)
  math(EXPR last "${constant_length} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR name_at "${at} + 1")
    list(GET SUITE_MODULE_CONSTANTS ${at} module)
    list(GET SUITE_MODULE_CONSTANTS ${name_at} name)
    list(APPEND constant_entries "${module}|${name}")
  endforeach()
endif()

file(STRINGS ${OBJECTS} objects)
list(REMOVE_DUPLICATES objects)
set(seen_modules "")
set(found_entries "")
foreach(object IN LISTS objects)
  cmake_path(NORMAL_PATH object)
  file(RELATIVE_PATH relative ${BINARY} ${object})
  string(REGEX REPLACE "CMakeFiles/[^/]+\\.dir/" "" module "${relative}")
  string(REGEX REPLACE "\\.o$" "" module "${module}")
  if(module MATCHES "(^|/)(tests|bench|fuzz)/")
    continue()
  endif()
  if(NOT EXISTS ${ROOT}/${module})
    list(APPEND problems "${relative}: no source ${module} to judge it by")
    continue()
  endif()
  list(APPEND seen_modules ${module})
  execute_process(COMMAND ${OBJDUMP} -t -C ${object}
    RESULT_VARIABLE dumped OUTPUT_VARIABLE table ERROR_VARIABLE dump_error)
  if(NOT dumped EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${object}: ${dump_error}")
  endif()
  # Brackets (an array's type in a name) would join list items: shown as
  # braces.
  string(REPLACE "[" "{" table "${table}")
  string(REPLACE "]" "}" table "${table}")
  string(REPLACE ";" "\\;" table "${table}")
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line IN LISTS lines)
    # address, seven flag columns, section, size, name: an object (O), or
    # a thread's own (no type shown) that is no section's own symbol (d)
    if(NOT line MATCHES "^[0-9a-f]+ (......)(.) ([^ \t]+)\t[0-9a-f]+ +(.*)$")
      continue()
    endif()
    set(flags ${CMAKE_MATCH_1})
    set(type "${CMAKE_MATCH_2}")
    set(section ${CMAKE_MATCH_3})
    set(name ${CMAKE_MATCH_4})
    if(NOT type STREQUAL "O" AND (flags MATCHES "d" OR NOT section MATCHES "^\.t(data|bss)"))
      continue()
    endif()
    string(REGEX REPLACE "^\\.hidden " "" name "${name}")
    if(NOT section MATCHES "^\\.(data|bss|tdata|tbss)(\\..*)?$" OR section MATCHES "^\\.data\\.rel\\.ro")
      continue()
    endif()
    # The compiler's own: exception-handling references, a static's guard,
    # the sanitizers' records.
    if(name MATCHES "^DW\\.ref\\." OR name MATCHES "^guard variable for "
       OR name MATCHES "^__(odr_asan|asan_|ubsan_|sancov_)")
      continue()
    endif()
    set(entry "${module}|${name}")
    if(entry IN_LIST state_entries OR entry IN_LIST constant_entries)
      list(APPEND found_entries "${entry}")
    else()
      list(APPEND problems
        "${module}: ${name} (${section}): a loose global: keep it in the module's state object, or list it as a constant built once, in module_state.cmake")
    endif()
  endforeach()
endforeach()

foreach(entry IN LISTS state_entries constant_entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 module)
  list(GET parts 1 name)
  if(module IN_LIST seen_modules AND NOT entry IN_LIST found_entries)
    list(APPEND problems "${module}: ${name} is listed in module_state.cmake but not in the compiled code")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " report)
  message(FATAL_ERROR "Module state outside its named place:\n  ${report}\n")
endif()
file(TOUCH ${STAMP})

# Checks every #include of the suite's sources against the layer rules of
# layers.cmake; any include across a boundary stops the build with the file,
# the line and the rule it breaks.
#
#   cmake -DROOT=<source dir> -DSTAMP=<file touched on success> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(problems "")

# Whether a path (relative to its layer) lies in a test folder.
function(in_test_folder path result)
  if(path MATCHES "(^|/)(tests|bench|fuzz)/")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(layer IN LISTS SUITE_LAYERS)
  if(NOT IS_DIRECTORY ${ROOT}/${layer})
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT}/${layer}
    ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.cc ${ROOT}/${layer}/*.h)
  foreach(source IN LISTS sources)
    in_test_folder("${source}" is_test)
    if(layer STREQUAL "tests")
      set(is_test TRUE)
    endif()
    file(STRINGS ${ROOT}/${layer}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        foreach(rule IN LISTS SUITE_SYSTEM_PRIVATE)
          string(REPLACE "=" ";" parts ${rule})
          list(GET parts 0 private_header)
          list(GET parts 1 owner)
          if(header STREQUAL private_header AND NOT layer STREQUAL owner)
            string(APPEND problems
              "  ${layer}/${source}: <${header}> belongs inside ${owner}/ only\n")
          endif()
        endforeach()
        continue()
      endif()
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/([^\"]+)\"")
        continue()
      endif()
      set(target_layer ${CMAKE_MATCH_1})
      set(header ${CMAKE_MATCH_2})
      list(FIND SUITE_LAYERS ${target_layer} known)
      if(known EQUAL -1 OR target_layer STREQUAL layer)
        continue()
      endif()
      set(public FALSE)
      list(FIND SUITE_${target_layer}_PUBLIC ${header} found)
      if(NOT found EQUAL -1 OR "*" IN_LIST SUITE_${target_layer}_PUBLIC)
        set(public TRUE)
      endif()
      set(testing FALSE)
      in_test_folder("${header}" header_in_tests)
      list(FIND SUITE_${target_layer}_TESTING ${header} found)
      if(header_in_tests OR NOT found EQUAL -1)
        set(testing TRUE)
      endif()
      if(is_test)
        if(NOT public AND NOT testing)
          string(APPEND problems
            "  ${layer}/${source}: ${target_layer}/${header} is private to ${target_layer}/\n")
        endif()
      elseif(NOT target_layer IN_LIST SUITE_${layer}_USES)
        string(APPEND problems
          "  ${layer}/${source}: ${layer}/ may not use ${target_layer}/ (${target_layer}/${header})\n")
      elseif(testing AND NOT public)
        string(APPEND problems
          "  ${layer}/${source}: ${target_layer}/${header} is for tests only\n")
      elseif(NOT public)
        string(APPEND problems
          "  ${layer}/${source}: ${target_layer}/${header} is private to ${target_layer}/\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes across a layer boundary (rules in cmake/layers.cmake):\n"
    "${problems}")
endif()
file(TOUCH ${STAMP})

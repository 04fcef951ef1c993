# A libFuzzer target beside dbase's: built in the inner clang configuration
# that dbase/ sets up (the test dbase_fuzz_build), then run for a bounded
# time over a scratch corpus seeded from the tree. In the inner
# configuration (SUITE_FUZZ) only the target itself is defined.
#
# The builds in the inner tree hold one lock: the targets share libraries
# (pkunzip_methods, platform), and two ninja runs in one tree at once write
# the same objects and archives while the other reads them, and its logs.
#
#   suite_fuzz_target(<target> SOURCE <file> LINK <libraries...>
#                     [SEEDS <directories...>] [SECONDS <n>])
set(SUITE_FUZZ_BUILD_LOCK suite_fuzz_build)
if(NOT SUITE_FUZZ)
  # Looked for here, before any folder defines its fuzz target.
  find_program(SUITE_CLANGXX NAMES clang++ clang++-14)
  find_program(SUITE_CLANG NAMES clang clang-14)
endif()

function(suite_fuzz_target target)
  cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "SOURCE;SECONDS" "LINK;SEEDS")
  if(NOT FUZZ_SECONDS)
    set(FUZZ_SECONDS 20)
  endif()
  if(SUITE_FUZZ)
    add_executable(${target} ${FUZZ_SOURCE})
    target_link_libraries(${target} PRIVATE ${FUZZ_LINK})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT (SUITE_CLANGXX AND SUITE_CLANG))
    return()
  endif()
  set(fuzz_build ${PROJECT_BINARY_DIR}/dbase/fuzz-build)
  file(RELATIVE_PATH here ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(corpus ${fuzz_build}/${target}-corpus)
  # The tests carry the layer's name first: <layer>.<target>, <layer>.<target>_build.
  file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${from_root}")
  set(test ${layer}.${target})
  set(seeds "")
  foreach(dir IN LISTS FUZZ_SEEDS)
    string(APPEND seeds " '${dir}'")
  endforeach()
  add_test(NAME ${test}_build
    COMMAND ${CMAKE_COMMAND} --build ${fuzz_build} --target ${target})
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  add_test(NAME ${test}
    COMMAND sh -c "rm -rf '${corpus}' && mkdir -p '${corpus}' && \
      '${fuzz_build}/${here}/${target}' -max_total_time=${FUZZ_SECONDS} -timeout=10 \
      -rss_limit_mb=2048 '${corpus}'${seeds}")
  set_tests_properties(${test}_build PROPERTIES FIXTURES_REQUIRED dbase_fuzz_binary
    FIXTURES_SETUP ${target}_binary RESOURCE_LOCK ${SUITE_FUZZ_BUILD_LOCK} TIMEOUT 900)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${target}_binary TIMEOUT 300)
  if(SUITE_SANITIZE)
    # The fuzzer carries its own sanitizers; the normal build runs it.
    set_tests_properties(${test}_build ${test} PROPERTIES LABELS nosan)
  endif()
endfunction()

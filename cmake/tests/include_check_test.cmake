# Runs the include check on the fixture tree and expects it to stop with
# each problem named by file, line and rule, and with nothing else.
#
#   cmake -DCHECK=<check_includes.cmake> -DFIXTURE=<fixture dir> -DWORK=<dir> -P include_check_test.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -DLAYERS=${FIXTURE}/layers.cmake
    -DSTAMP=${WORK}/include_fixture.stamp -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0 OR EXISTS ${WORK}/include_fixture.stamp)
  message(FATAL_ERROR "the check passed a tree with private includes:\n${output}")
endif()
set(expected
  "high/forms.cpp:9: \"low/secret.h\": private to low/ (not in SUITE_low_PUBLIC)"
  "high/forms.cpp:10: \"../low/secret.h\" (low/secret.h): private to low/ (not in SUITE_low_PUBLIC)"
  "high/forms.cpp:11: <low/secret.h> (low/secret.h): private to low/ (not in SUITE_low_PUBLIC)"
  "high/forms.cpp:12: \"low/../low/secret.h\" (low/secret.h): private to low/ (not in SUITE_low_PUBLIC)"
  "high/forms.cpp:13: \"./../high/../low/secret.h\" (low/secret.h): private to low/ (not in SUITE_low_PUBLIC)"
  "high/forms.cpp:14: <inner.h>: belongs inside low/ only (SUITE_SYSTEM_PRIVATE)"
  "low/upward.cpp:2: \"high/sibling.h\": low/ may not use high/ (SUITE_low_USES)")
foreach(line IN LISTS expected)
  string(FIND "${output}" "  ${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\n--- report:\n${output}")
  endif()
endforeach()
string(REGEX MATCHALL "[a-z]+/[a-z_]+\\.(cpp|h):[0-9]+: " reported "${output}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT reported_count EQUAL expected_count)
  message(FATAL_ERROR "the check reported more than the private includes:\n${output}")
endif()

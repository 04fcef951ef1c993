# Compiles the fixture's macro includes through the launcher that keeps the
# dependency files, runs the include check on the fixture tree and on what
# the compiler opened, and expects it to stop with each problem named by
# file, line and rule, and with nothing else.
#
#   cmake -DCHECK=<check_includes.cmake> -DLAUNCHER=<keep_depfile.sh>
#         -DCOMPILER=<c++> -DFIXTURE=<fixture dir> -DWORK=<dir> -P include_check_test.cmake
set(objects ${WORK}/include_fixture_objects)
file(REMOVE_RECURSE ${objects})
file(MAKE_DIRECTORY ${objects})
file(REMOVE ${WORK}/include_fixture.stamp)
execute_process(
  COMMAND /bin/sh ${LAUNCHER} ${COMPILER} -I${FIXTURE} -MD -MT ${objects}/macro.cpp.o
    -MF ${objects}/macro.cpp.o.d -c ${FIXTURE}/high/macro.cpp -o ${objects}/macro.cpp.o
  RESULT_VARIABLE compiled ERROR_VARIABLE compile_output OUTPUT_VARIABLE compile_output)
if(NOT compiled EQUAL 0 OR NOT EXISTS ${objects}/macro.cpp.o.d.opened)
  message(FATAL_ERROR "the fixture's compile kept no dependency file:\n${compile_output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -DLAYERS=${FIXTURE}/layers.cmake
    -DOPENED=${objects} -DSTAMP=${WORK}/include_fixture.stamp -P ${CHECK}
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
  "high/forms.hpp:2: \"low/secret.h\": private to low/ (not in SUITE_low_PUBLIC)"
  "high/macro.cpp: low/secret.h (opened by the compiler through no include of the text): private to low/ (not in SUITE_low_PUBLIC)"
  "low/upward.cpp:2: \"high/sibling.h\": low/ may not use high/ (SUITE_low_USES)")
foreach(line IN LISTS expected)
  string(FIND "${output}" "  ${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\n--- report:\n${output}")
  endif()
endforeach()
string(REGEX MATCHALL "[a-z]+/[a-z_]+\\.(cpp|hpp|h)(:[0-9]+)?: " reported "${output}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT reported_count EQUAL expected_count)
  message(FATAL_ERROR "the check reported more than the private includes:\n${output}")
endif()

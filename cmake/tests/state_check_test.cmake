# Compiles the fixture's modules as the build lays out its objects, runs the
# state check on them with the fixture's list, and expects it to stop with
# each loose global, the second state object, the stale entry and the
# object of no known source named by module, and with nothing else (the state, the constants, read-only data
# and a test's own globals pass).
#
#   cmake -DCHECK=<check_state.cmake> -DCOMPILER=<c++> -DOBJDUMP=<objdump>
#         -DFIXTURE=<fixture dir> -DWORK=<dir> -P state_check_test.cmake
set(objects ${WORK}/state_fixture_objects)
file(REMOVE_RECURSE ${objects})
set(list_file ${objects}/objects.txt)
set(object_paths "")
# The last one as a source from outside the module's folder would be laid
# out: an object that names no source of the tree.
foreach(source loose.cpp twice.cpp tests/loose_test.cpp __/outside.cpp)
  set(object ${objects}/mod/CMakeFiles/fixture.dir/${source}.o)
  set(compiled_source ${source})
  if(source STREQUAL "__/outside.cpp")
    set(compiled_source twice.cpp)
  endif()
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -O2 -c ${FIXTURE}/mod/${compiled_source} -o ${object}
    RESULT_VARIABLE compiled ERROR_VARIABLE compile_output OUTPUT_VARIABLE compile_output)
  if(NOT compiled EQUAL 0)
    message(FATAL_ERROR "the fixture's ${source} did not compile:\n${compile_output}")
  endif()
  string(APPEND object_paths "${object}\n")
endforeach()
file(WRITE ${list_file} "${object_paths}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DOBJECTS=${list_file} -DBINARY=${objects} -DROOT=${FIXTURE}
    -DOBJDUMP=${OBJDUMP} -DSTATE=${FIXTURE}/module_state.cmake -DSTAMP=${objects}/stamp
    -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0 OR EXISTS ${objects}/stamp)
  message(FATAL_ERROR "the check passed modules with loose globals:\n${output}")
endif()
set(expected
  "mod/twice.cpp: a second state object (fixture::(anonymous namespace)::more_counts), where a module keeps its state in one"
  "mod/loose.cpp: fixture::(anonymous namespace)::loose_count (.bss): a loose global"
  "mod/loose.cpp: fixture::Next(int)::first_call (.data): a loose global"
  "mod/loose.cpp: fixture::Next(int)::per_thread (.tbss): a loose global"
  "mod/loose.cpp: fixture::(anonymous namespace)::kGone is listed in module_state.cmake but not in the compiled code"
  "mod/CMakeFiles/fixture.dir/__/outside.cpp.o: no source mod/__/outside.cpp to judge it by")
foreach(line IN LISTS expected)
  string(FIND "${output}" "  ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the check's report: ${line}\n--- report:\n${output}")
  endif()
endforeach()
string(REGEX MATCHALL "\n +mod/[A-Za-z_./]+\\.cpp(\\.o)?: " reported "${output}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT reported_count EQUAL expected_count)
  message(FATAL_ERROR "the check reported more than the loose globals:\n${output}")
endif()

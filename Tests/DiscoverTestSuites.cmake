# Run by ctest when it starts (through the include file that korvu_discover_test_suites writes):
# lists the test suites of a test executable and adds one test per suite, named
# "<executable>.<suite>", that runs the suite's tests in one process.
# Input variables: KORVU_SUITES_EXECUTABLE, KORVU_SUITES_LAUNCHER (a list, may be empty),
# KORVU_SUITES_NAME, KORVU_SUITES_EXCLUDE (gtest patterns of tests to leave out, may be empty),
# KORVU_SUITES_PROPERTIES (test properties, a list of names and values), KORVU_SUITES_DIRECTORY
# (where the tests run), KORVU_SUITES_OUTPUT (the file of tests to write).

set(filter_argument)
if(KORVU_SUITES_EXCLUDE)
  set(filter_argument "--gtest_filter=*-${KORVU_SUITES_EXCLUDE}")
endif()
execute_process(
  COMMAND ${KORVU_SUITES_LAUNCHER} "${KORVU_SUITES_EXECUTABLE}" --gtest_list_tests ${filter_argument}
  WORKING_DIRECTORY "${KORVU_SUITES_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${KORVU_SUITES_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

# Suite lines start in the first column and end with a dot, before an optional "# TypeParam" note;
# test lines are indented, and gtest_main's greeting has no dot at its end.
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_/]*\\.( +#[^\n]*)?(\n|$)" suite_lines "${output}")
set(content "")
foreach(line IN LISTS suite_lines)
  string(REGEX REPLACE "^\n?([A-Za-z0-9_/]*)\\..*$" "\\1" suite "${line}")
  set(filter "${suite}.*")
  if(KORVU_SUITES_EXCLUDE)
    string(APPEND filter "-${KORVU_SUITES_EXCLUDE}")
  endif()
  set(name "${KORVU_SUITES_NAME}.${suite}")
  set(command)
  foreach(part IN LISTS KORVU_SUITES_LAUNCHER ITEMS "${KORVU_SUITES_EXECUTABLE}" "--gtest_filter=${filter}")
    string(APPEND command " [==[${part}]==]")
  endforeach()
  string(APPEND content "add_test([==[${name}]==]${command})\n")
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${KORVU_SUITES_DIRECTORY}]==]")
  foreach(part IN LISTS KORVU_SUITES_PROPERTIES)
    string(APPEND content " [==[${part}]==]")
  endforeach()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${KORVU_SUITES_OUTPUT}" "${content}")

# tenvora_add_gtest(<name> SOURCES … LIBS … [LABELS …] [NETNS])
# One GoogleTest executable registered with CTest, test by test. Label "unit" runs under
# ASan/UBSan, label "async" under TSan as well. NETNS: each test, and the listing of them, runs in
# a network namespace of its own (tests/support/netns/in-netns.sh).
function(tenvora_add_gtest name)
  cmake_parse_arguments(arg "NETNS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        tenvora_build_paths)
  if(arg_NETNS)
    # gtest_discover_tests reads it when called, and puts it before the program both to list the
    # tests and to run each (with policy CMP0158 OLD, as cmake_minimum_required 3.25 leaves it).
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
                 ${PROJECT_SOURCE_DIR}/tests/support/netns/in-netns.sh)
  endif()
  # gtest_discover_tests cannot carry a list of labels, so they travel as one ("unit+async");
  # ctest -L matches a regular expression, so -L unit and -L async both select it.
  string(JOIN "+" labels ${arg_LABELS})
  foreach(label IN LISTS arg_LABELS)
    tenvora_label_programs(${label} ${name})
  endforeach()
  # A test that cannot run here (GTEST_SKIP) is reported as skipped, never as passed.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# tenvora_add_node_test(<name> DIRECTORY <dir> COMMAND … [LABELS …] [TIMEOUT s])
# A JavaScript test suite run by CTest from its package folder.
function(tenvora_add_node_test name)
  cmake_parse_arguments(arg "" "DIRECTORY;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${arg_DIRECTORY})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "node;${arg_LABELS}" TIMEOUT ${arg_TIMEOUT})
endfunction()

# tenvora_test_cost(<variable> <name> <default> [<name> <seconds>]…)
# The cost CTest orders a fresh build folder's tests by (longest first) for a test of a family
# that runs one entry per file: its seconds from the table, or the default for one not listed.
# Once CTest has timed a test, its own figures take over.
function(tenvora_test_cost variable name default)
  set(cost ${default})
  list(FIND ARGN ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET ARGN ${at} cost)
  endif()
  set(${variable} ${cost} PARENT_SCOPE)
endfunction()

# Run by CTest before it runs anything (the include file lv_add_test writes):
# lists a test binary's cases and registers them in groups, one process per
# test suite (a large suite in a few parts), so the sanitised start of a test
# binary is paid once per group rather than once per case.
#
# A group passes when its process does; its output names every failing case.
# A group whose every case skipped itself reports as skipped (the test main
# then exits with the code below); a group that mixes passes and skips passes.

set(LV_ALL_SKIPPED_EXIT_CODE 77)

function(lv_register_suites)
  cmake_parse_arguments(A "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;CASES_PER_PROCESS;CASE_TIMEOUT"
                        "PROPERTIES;SUITE_CASE_TIMEOUTS" ${ARGN})
  execute_process(COMMAND "${A_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${A_WORKING_DIR}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${A_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
  endif()

  # Suites in the order the binary lists them, each with its cases.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      string(MAKE_C_IDENTIFIER "${suite}" id)
      set(cases_${id} "")
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      list(APPEND cases_${id} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" id)
    list(LENGTH cases_${id} count)
    if(count EQUAL 0)
      continue()
    endif()
    set(case_timeout ${A_CASE_TIMEOUT})
    foreach(slow IN LISTS A_SUITE_CASE_TIMEOUTS)
      if(slow MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
        set(case_timeout ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(A_CASES_PER_PROCESS LESS 1 OR count LESS_EQUAL A_CASES_PER_PROCESS)
      set(per_part ${count})
    else()
      set(per_part ${A_CASES_PER_PROCESS})
    endif()
    math(EXPR parts "(${count} + ${per_part} - 1) / ${per_part}")
    set(part 0)
    set(filter "")
    set(in_part 0)
    set(index 0)
    foreach(case IN LISTS cases_${id})
      math(EXPR index "${index} + 1")
      if(filter)
        string(APPEND filter ":")
      endif()
      string(APPEND filter "${suite}.${case}")
      math(EXPR in_part "${in_part} + 1")
      if(in_part EQUAL per_part OR index EQUAL count)
        math(EXPR part "${part} + 1")
        if(per_part EQUAL 1)
          set(name "${suite}.${case}")
        elseif(parts EQUAL 1)
          set(name "${suite}")
          set(filter "${suite}.*")
        else()
          set(name "${suite}:${part}")
        endif()
        math(EXPR timeout "${case_timeout} * ${in_part}")
        string(APPEND script
               "add_test([==[${name}]==] [==[${A_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
               "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKING_DIR}]==]"
               " TIMEOUT ${timeout} SKIP_RETURN_CODE ${LV_ALL_SKIPPED_EXIT_CODE}")
        foreach(property IN LISTS A_PROPERTIES)
          string(APPEND script " [==[${property}]==]")
        endforeach()
        string(APPEND script ")\n")
        set(filter "")
        set(in_part 0)
      endif()
    endforeach()
  endforeach()
  file(WRITE "${A_CTEST_FILE}" "${script}")
endfunction()

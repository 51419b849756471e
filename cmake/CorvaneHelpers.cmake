# corvane_add_qtest(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels>] [TIMEOUT <s>]
#                   [ENVIRONMENT <VAR=value...>] [SHARES <n>])
# One QtTest executable registered with CTest. Tests run from the build's
# test work folder so that relative paths never touch the source tree.
# SHARES <n> registers a long suite as n tests <name>_share1 .. <name>_sharen
# that run side by side, each a share of the suite's test functions
# (tests/support/run-share.sh; TIMEOUT bounds each share).
function(corvane_add_qtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;SHARES" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_compile_definitions(${T_NAME} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(tests)
  if(T_SHARES)
    foreach(share RANGE 1 ${T_SHARES})
      add_test(NAME ${T_NAME}_share${share}
               COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run-share.sh ${share} ${T_SHARES}
                       $<TARGET_FILE:${T_NAME}>)
      list(APPEND tests ${T_NAME}_share${share})
    endforeach()
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(tests ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# corvane_add_pg_twin(<suite> <driver macro>)
# A suite that runs on SQLite runs on PostgreSQL too, as <suite>_pg: the same
# program registered a second time, with CORVANE_TEST_DRIVER=QPSQL in its
# environment (one compile, two runs). The suite reads its driver through
# <driver macro>, which becomes that variable (QSQLITE when it is unset, as in
# a run by hand). Call it after the suite's own test properties are set: the
# twin takes them over.
function(corvane_add_pg_twin SUITE MACRO)
  target_compile_definitions(${SUITE} PRIVATE
    "${MACRO}=qEnvironmentVariable(\"CORVANE_TEST_DRIVER\", QStringLiteral(\"QSQLITE\"))")
  add_test(NAME ${SUITE}_pg COMMAND ${SUITE})
  foreach(property TIMEOUT LABELS RESOURCE_LOCK ENVIRONMENT)
    get_test_property(${SUITE} ${property} value)
    if(NOT value STREQUAL "NOTFOUND")
      set_tests_properties(${SUITE}_pg PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  set_property(TEST ${SUITE} APPEND PROPERTY ENVIRONMENT CORVANE_TEST_DRIVER=QSQLITE)
  set_property(TEST ${SUITE}_pg APPEND PROPERTY ENVIRONMENT CORVANE_TEST_DRIVER=QPSQL)
endfunction()

# corvane_suite_moc(<target> <sources...>)
# A suite whose only meta-object code is its own file's (the "<name>.moc" it
# includes) runs moc on that file alone, without automoc: automoc costs a
# compiler run for its predefined macros, a scan of the target and an object
# of its own per suite, which ~150 suites paid in every cold build. A suite
# that lists a header with Q_OBJECT or Q_GADGET keeps automoc (run cmake
# again after giving a listed header its first Q_OBJECT).
function(corvane_suite_moc TARGET)
  set(mocs)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(ext ${source} LAST_EXT)
    if(NOT EXISTS ${path})
      continue()
    endif()
    if(ext MATCHES "^\\.(h|hpp)$")
      file(STRINGS ${path} lines REGEX "Q_OBJECT|Q_GADGET")
      if(lines)
        return()
      endif()
    elseif(ext STREQUAL ".cpp")
      get_filename_component(name ${source} NAME_WE)
      get_filename_component(dir ${path} DIRECTORY)
      if(EXISTS ${dir}/${name}.h)
        return()
      endif()
      file(STRINGS ${path} lines REGEX "^#include *[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")
      foreach(line IN LISTS lines)
        if(line MATCHES "[\"<]${name}\\.moc[\">]")
          list(APPEND mocs ${path})
        else()
          return()
        endif()
      endforeach()
      if(NOT lines)
        file(STRINGS ${path} lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(lines)
          return()
        endif()
      endif()
    endif()
  endforeach()
  set_target_properties(${TARGET} PROPERTIES AUTOMOC OFF)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_moc)
  foreach(path IN LISTS mocs)
    get_filename_component(name ${path} NAME_WE)
    qt5_generate_moc(${path} ${out}/${name}.moc TARGET ${TARGET})
    target_sources(${TARGET} PRIVATE ${out}/${name}.moc)
  endforeach()
  target_include_directories(${TARGET} PRIVATE ${out})
endfunction()

# corvane_suite_headers(<target> <libs...>)
# Most of a suite's compile is spent reading QtTest's headers, which look at
# three of Qt's modules (Widgets, Gui, Network): the suites whose libraries
# bring the same of those share one precompiled QtTest, made by a small
# program of its own (corvaneSuiteHeaders<modules>). The compiler checks that
# a precompiled header fits the file it is used for (the macros it tested
# among them) and reads the headers themselves where it does not (a
# -Winvalid-pch warning says so).
function(corvane_suite_headers TARGET)
  set(seen)
  set(todo Qt5::Test ${ARGN})
  while(todo)
    list(POP_FRONT todo item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      # A static library's private dependencies ($<LINK_ONLY:...>) bring
      # nothing to its users' compile.
      list(FILTER deps EXCLUDE REGEX "^\\$<LINK_ONLY:")
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(modules)
  foreach(module Widgets Gui Network)
    if(Qt5::${module} IN_LIST seen)
      list(APPEND modules ${module})
    endif()
  endforeach()
  string(JOIN "" headers corvaneSuiteHeaders ${modules})
  if(NOT TARGET ${headers})
    list(TRANSFORM modules PREPEND Qt5::)
    add_executable(${headers} ${PROJECT_SOURCE_DIR}/tests/support/SuiteHeaders.cpp)
    target_link_libraries(${headers} PRIVATE Qt5::Test ${modules})
    target_compile_definitions(${headers} PRIVATE
      CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_precompile_headers(${headers} PRIVATE <QtTest>)
  endif()
  target_precompile_headers(${TARGET} REUSE_FROM ${headers})
endfunction()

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
  corvane_suite_moc(${T_NAME} ${T_SOURCES})
  corvane_suite_headers(${T_NAME} ${T_LIBS})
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
  corvane_add_rerun(${SUITE} ${SUITE}_pg CORVANE_TEST_DRIVER=QPSQL)
  set_property(TEST ${SUITE} APPEND PROPERTY ENVIRONMENT CORVANE_TEST_DRIVER=QSQLITE)
endfunction()

# corvane_add_rerun(<suite> <name> <VAR=value...>)
# The suite's program registered a second time as the test <name>, with the
# given variables added to its environment: a variant of a suite that differs
# only in its set-up (one compile, two runs). The rerun takes over the
# suite's timeout, labels, resource locks and groups and environment (call it after they
# are set) and, running the same target, the suite's own X server
# (corvane_own_display).
function(corvane_add_rerun SUITE NAME)
  add_test(NAME ${NAME} COMMAND ${SUITE})
  foreach(property TIMEOUT LABELS RESOURCE_LOCK RESOURCE_GROUPS ENVIRONMENT)
    get_test_property(${SUITE} ${property} value)
    if(NOT value STREQUAL "NOTFOUND")
      set_tests_properties(${NAME} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  if(ARGN)
    set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT ${ARGN})
  endif()
endfunction()

# corvane_own_display(<suite>): the suite runs on an X server of its own
# (tests/support/own-display.sh), so that suites which map windows run side by
# side without covering each other's windows or taking the keyboard focus.
# How many run at once follows the machine's cores (corvane_window_suite).
function(corvane_own_display suite)
  if(TARGET ${suite})
    set_target_properties(${suite} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own-display.sh)
  endif()
  corvane_window_suite(${suite})
endfunction()

# corvane_window_suite(<suite>): the suite drives windows on an X server of
# its own: it takes one of the "screens" that scripts/ctest-resources.sh
# gives ctest (one for every two cores, two at the least).
function(corvane_window_suite suite)
  if(TEST ${suite})
    set_tests_properties(${suite} PROPERTIES RESOURCE_GROUPS "screens:1")
  endif()
endfunction()

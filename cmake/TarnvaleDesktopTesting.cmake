# Suites that run where users run the program: on a desktop of their own
# (scripts/with-desktop.sh: Xvfb, openbox, trayer and a private session bus)
# on Qt's xcb platform, label `desktop`, part of every `make test`. When the
# display cannot start, the wrapper says "desktop session unavailable: ..."
# and CTest counts the suite as skipped.
#
# tv_add_desktop_test(NAME SOURCES ... LIBS ... [NO_TRAY] [ENV K=V ...] [TIMEOUT s])
#   builds and registers a suite that runs only on the desktop.
# tv_add_desktop_run(TARGET NAME [NO_TRAY] [FUNCTIONS f ...] [ENV K=V ...] [TIMEOUT s])
#   runs a suite built by tv_add_test once more on the desktop, as CTest
#   test NAME, with only the given test functions.

function(_tv_desktop_register name target no_tray timeout env functions)
  set(wrapper ${CMAKE_SOURCE_DIR}/scripts/with-desktop.sh)
  if(no_tray)
    list(APPEND wrapper --no-tray)
  endif()
  set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DHOME_DIR=${home}
      -P ${CMAKE_SOURCE_DIR}/cmake/RunTest.cmake
      -- ${wrapper} $<TARGET_FILE:${target}> ${functions})
  set_tests_properties(${name} PROPERTIES
    LABELS desktop
    TIMEOUT ${timeout}
    SKIP_REGULAR_EXPRESSION "desktop session unavailable:"
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;TV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${env}")
endfunction()

function(tv_add_desktop_test name)
  cmake_parse_arguments(ARG "NO_TRAY" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  set(wrapper ${CMAKE_SOURCE_DIR}/scripts/with-desktop.sh)
  if(ARG_NO_TRAY)
    list(APPEND wrapper --no-tray)
  endif()
  tv_add_test(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} LABEL desktop TIMEOUT ${ARG_TIMEOUT}
    WRAPPER ${wrapper} ENV "QT_QPA_PLATFORM=xcb;${ARG_ENV}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "desktop session unavailable:")
endfunction()

function(tv_add_desktop_run target name)
  cmake_parse_arguments(ARG "NO_TRAY" "TIMEOUT" "FUNCTIONS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  _tv_desktop_register(${name} ${target} "${ARG_NO_TRAY}" ${ARG_TIMEOUT} "${ARG_ENV}" "${ARG_FUNCTIONS}")
endfunction()

# tv_add_test(NAME SOURCES ... LIBS ... [LABEL unit|widget|e2e] [ENV K=V ...]
#             [TIMEOUT seconds] [WRAPPER command...])
#
# Builds a Qt Test executable and registers it in CTest. Every test runs with
# the offscreen platform and its own temporary HOME and XDG folders, so no test
# reads or writes the developer's real settings. Its runtime folder
# (XDG_RUNTIME_DIR, where sockets go) is a short private one in the system's
# temporary folder, made and removed by cmake/RunTest.cmake: a socket path
# holds at most 107 bytes, and the build folder may be deep. WRAPPER runs the
# test inside a helper (for example a private D-Bus session).
function(tv_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV;WRAPPER" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tv_common Qt6::Test ${ARG_LIBS})
  # Test code needs no deep optimisation; -O1 keeps the shared precompiled
  # header valid and compiles about twice as fast as -O2.
  if(CMAKE_BUILD_TYPE MATCHES "Rel")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_precompile_headers(${name} REUSE_FROM tv_pch)
  target_compile_definitions(${name} PRIVATE
    TV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    TV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
  tv_register_test(${name} ${home} ${ARG_LABEL} ${ARG_TIMEOUT} "${ARG_ENV}" ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
endfunction()

# Registers COMMAND... as the CTest test NAME with HOME (and the XDG folders)
# in HOME, through cmake/RunTest.cmake. ENV is a list of K=V.
function(tv_register_test name home label timeout env)
  set(socket_log)
  if(TARGET tv_socket_log)
    set(socket_log -DSOCKET_LOG_LIB=$<TARGET_FILE:tv_socket_log>)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DHOME_DIR=${home}
      ${socket_log}
      -P ${CMAKE_SOURCE_DIR}/cmake/RunTest.cmake
      -- ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS ${label}
    TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;TV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${env}")
endfunction()

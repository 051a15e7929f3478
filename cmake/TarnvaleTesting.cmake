# tv_add_test(NAME SOURCES ... LIBS ... [LABEL unit|widget|e2e] [ENV K=V ...]
#             [TIMEOUT seconds] [WRAPPER command...])
#
# Builds a Qt Test executable and registers it in CTest. Every test runs with
# the offscreen platform and its own temporary HOME and XDG folders, so no test
# reads or writes the developer's real settings. WRAPPER runs the test inside a
# helper (for example a private D-Bus session).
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
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DHOME_DIR=${home}
      -P ${CMAKE_SOURCE_DIR}/cmake/RunTest.cmake
      -- ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;TV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${ARG_ENV}")
endfunction()

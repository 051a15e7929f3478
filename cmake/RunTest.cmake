# Wipes and recreates the test's private HOME, then runs the command given
# after "--" with a runtime folder of its own (XDG_RUNTIME_DIR): a fresh
# private folder in the system's temporary folder, short whatever the build
# folder's path (sockets go there, and a socket path holds at most 107 bytes),
# removed when the test ends.
#
# With SOCKET_LOG_LIB (tests/support/SocketLog.cpp) preloaded, every Unix
# socket that the test and its children bind is logged, and a path longer than
# 100 bytes fails the test: it would fail to bind from a deeper checkout.
set(max_socket_path 100)

file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}/.config" "${HOME_DIR}/.local/share" "${HOME_DIR}/.cache")

# TMPDIR when it is short enough to leave room for the sockets' names, else /tmp.
set(tmp "$ENV{TMPDIR}")
string(LENGTH "${tmp}" tmp_length)
if(tmp STREQUAL "" OR tmp_length GREATER 50)
  set(tmp /tmp)
endif()
execute_process(COMMAND mktemp -d "${tmp}/tvrun.XXXXXX"
  OUTPUT_VARIABLE run_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR run_dir STREQUAL "")
  message(FATAL_ERROR "cannot create a runtime folder in ${tmp}")
endif()
set(ENV{XDG_RUNTIME_DIR} "${run_dir}")

set(socket_log "")
if(SOCKET_LOG_LIB)
  set(socket_log "${run_dir}/.sockets")
  set(ENV{TV_SOCKET_LOG} "${socket_log}")
  if("$ENV{LD_PRELOAD}" STREQUAL "")
    set(ENV{LD_PRELOAD} "${SOCKET_LOG_LIB}")
  else()
    set(ENV{LD_PRELOAD} "${SOCKET_LOG_LIB}:$ENV{LD_PRELOAD}")
  endif()
endif()

set(cmd)
set(seen FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  if(seen)
    list(APPEND cmd "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(seen TRUE)
  endif()
endforeach()
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc)

set(long_sockets "")
if(socket_log AND EXISTS "${socket_log}")
  file(STRINGS "${socket_log}" bound)
  foreach(path IN LISTS bound)
    string(LENGTH "${path}" length)
    if(length GREATER max_socket_path)
      string(APPEND long_sockets "\n  ${path} (${length} bytes)")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE "${run_dir}")

if(NOT rc EQUAL 0)
  message(FATAL_ERROR "test exited with ${rc}${long_sockets}")
endif()
if(long_sockets)
  message(FATAL_ERROR "the test bound Unix sockets with paths longer than ${max_socket_path} bytes "
    "(an address holds 107; put them in a short temporary folder):${long_sockets}")
endif()

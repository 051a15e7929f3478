# Fails when a library's file includes a header of a library at the same or a
# higher level ("<folder>/Header.h" with the folder of another library), or when
# a folder under src/ holds sources but is missing from the level table.
#
#   cmake -DSRC_DIR=<src folder> -P CheckIncludeLevels.cmake
#
# The only input is TV_LIBRARY_LEVELS in <src folder>/CMakeLists.txt.
cmake_minimum_required(VERSION 3.25)
if(NOT SRC_DIR)
  message(FATAL_ERROR "usage: cmake -DSRC_DIR=<src folder> -P CheckIncludeLevels.cmake")
endif()
get_filename_component(SRC_DIR "${SRC_DIR}" ABSOLUTE)
file(READ "${SRC_DIR}/CMakeLists.txt" top)
string(REGEX MATCH "set\\(TV_LIBRARY_LEVELS([^)]*)\\)" table "${top}")
if(NOT table)
  message(FATAL_ERROR "${SRC_DIR}/CMakeLists.txt has no set(TV_LIBRARY_LEVELS ...) table")
endif()
string(REGEX REPLACE "#[^\n]*" "" body "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z0-9_/]+:[0-9]+" entries "${body}")

set(folders)
foreach(entry ${entries})
  string(REGEX MATCH "^(.+):([0-9]+)$" _ "${entry}")
  set(folder "${CMAKE_MATCH_1}")
  list(APPEND folders "${folder}")
  set(level_${folder} "${CMAKE_MATCH_2}")
endforeach()

set(errors)
# Every folder with sources is a library of the table.
file(GLOB_RECURSE all_sources RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.cpp" "${SRC_DIR}/*.h")
foreach(source ${all_sources})
  get_filename_component(folder "${source}" DIRECTORY)
  if(NOT folder IN_LIST folders)
    list(APPEND errors "${source}: folder '${folder}' is not in the level table")
  endif()
endforeach()

foreach(folder ${folders})
  set(own ${level_${folder}})
  file(GLOB sources "${SRC_DIR}/${folder}/*.cpp" "${SRC_DIR}/${folder}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/[^\"/]+\"")
    foreach(line ${includes})
      string(REGEX MATCH "\"([^\"]+)/[^\"/]+\"" _ "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(target STREQUAL folder OR NOT target IN_LIST folders)
        continue()
      endif()
      if(NOT level_${target} LESS own)
        file(RELATIVE_PATH rel "${SRC_DIR}" "${source}")
        list(APPEND errors
          "${rel}: '${folder}' (level ${own}) includes \"${target}/...\" (level ${level_${target}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "include levels broken:\n  ${text}")
endif()
list(LENGTH folders count)
message(STATUS "include levels: ${count} libraries checked")

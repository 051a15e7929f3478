# Fails when a library's file includes a header of a library at the same or a
# higher level ("<folder>/Header.h" with the folder of another library), or when
# a folder under src/ holds sources but is missing from the level table.
#
# It reads the link lines too (the LIBS of tv_folder_library, tv_module_library
# and tv_module_program, and target_link_libraries, in the folder's
# CMakeLists.txt and *.cmake files) and fails when
#   - a library links a library of ours that none of its files includes, or
#     one of the same or a higher level;
#   - a folder library includes a folder library of ours without linking it
#     (a module's header of plain C signatures needs no link);
#   - a module or module program links any library of ours.
# A folder without CMake files (a fixture's) has no link line to check.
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
      list(APPEND includes_${folder} "${target}")
      if(NOT level_${target} LESS own)
        file(RELATIVE_PATH rel "${SRC_DIR}" "${source}")
        list(APPEND errors
          "${rel}: '${folder}' (level ${own}) includes \"${target}/...\" (level ${level_${target}})")
      endif()
    endforeach()
  endforeach()
endforeach()

# ---- link lines
# The target of folder "pages/shop" is "pages_shop".
set(targets)
foreach(folder ${folders})
  string(REPLACE "/" "_" target "${folder}")
  set(folder_of_${target} "${folder}")
  list(APPEND targets "${target}")
endforeach()

foreach(folder ${folders})
  string(REPLACE "/" "_" self "${folder}")
  file(GLOB cmake_files "${SRC_DIR}/${folder}/CMakeLists.txt" "${SRC_DIR}/${folder}/*.cmake")
  set(text "")
  foreach(cmake_file ${cmake_files})
    file(READ "${cmake_file}" content)
    string(APPEND text "\n${content}")
  endforeach()
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  set(kind_${folder} "")
  set(linked_${folder})
  string(REGEX MATCHALL "(tv_folder_library|tv_module_library|tv_module_program|target_link_libraries)\\([^)]*\\)" calls "${text}")
  foreach(call ${calls})
    string(REGEX MATCH "^[a-z_]+" command "${call}")
    string(REGEX REPLACE "^[a-z_]+\\(|\\)$" "" arguments "${call}")
    string(REGEX REPLACE "[ \t\n]+" ";" arguments "${arguments}")
    list(FILTER arguments EXCLUDE REGEX "^$")
    list(POP_FRONT arguments name)
    if(NOT name STREQUAL self)
      continue()
    endif()
    if(command STREQUAL "tv_folder_library")
      set(kind_${folder} library)
    elseif(command MATCHES "^tv_module_")
      set(kind_${folder} module)
    endif()
    foreach(argument ${arguments})
      if(argument IN_LIST targets AND NOT argument STREQUAL self)
        list(APPEND linked_${folder} "${folder_of_${argument}}")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(folder ${folders})
  if(NOT kind_${folder})
    continue()
  endif()
  set(own ${level_${folder}})
  foreach(linked ${linked_${folder}})
    if(kind_${folder} STREQUAL "module")
      list(APPEND errors "${folder}: a module links no library of ours, and it links '${linked}'")
    elseif(NOT level_${linked} LESS own)
      list(APPEND errors "${folder}: '${folder}' (level ${own}) links '${linked}' (level ${level_${linked}})")
    elseif(NOT linked IN_LIST includes_${folder})
      list(APPEND errors "${folder}: links '${linked}' but includes none of its headers")
    endif()
  endforeach()
  if(kind_${folder} STREQUAL "library")
    set(included ${includes_${folder}})
    list(REMOVE_DUPLICATES included)
    foreach(target ${included})
      if(kind_${target} STREQUAL "library" AND NOT target IN_LIST linked_${folder})
        list(APPEND errors "${folder}: includes \"${target}/...\" but does not link '${target}'")
      endif()
    endforeach()
  endif()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "include levels broken:\n  ${text}")
endif()
list(LENGTH folders count)
message(STATUS "include levels and link lines: ${count} libraries checked")

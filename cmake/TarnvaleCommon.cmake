# Flags shared by every target of the project. Link `tv_common` and nothing else
# needs to repeat them.
add_library(tv_common INTERFACE)
target_compile_features(tv_common INTERFACE cxx_std_20)
target_compile_definitions(tv_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS
)
target_compile_options(tv_common INTERFACE
  -Wall -Wextra -pedantic -Wold-style-cast -Wnon-virtual-dtor
)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A precompiled header without a timestamp can come from ccache.
  target_compile_options(tv_common INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
endif()
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  target_compile_options(tv_common INTERFACE -Werror)
endif()

# One precompiled header of Qt Core and the standard library, reused by every
# library of the project (see tv_add_library).
add_library(tv_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_include_directories(tv_pch PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tv_pch PUBLIC tv_common Qt6::Core nlohmann_json::nlohmann_json)
target_precompile_headers(tv_pch PRIVATE
  <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QSet>
  <QtCore/QObject> <QtCore/QDateTime> <QtCore/QStringList> <QtCore/QByteArray>
  <nlohmann/json.hpp>
  # The record convention: nearly every file includes it, and its JSON type
  # (ordered_json) and value traits cost about half a second of each compile.
  ${CMAKE_SOURCE_DIR}/src/base/Record.h
  <optional> <vector> <string> <string_view> <functional> <memory> <tuple> <utility> <algorithm>
)

# tv_add_library(NAME SOURCES ... LIBS ...): a static library of the project with
# the common flags and the shared precompiled header.
function(tv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC tv_common ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_precompile_headers(${name} REUSE_FROM tv_pch)
endfunction()

# tv_folder_library(NAME LIBS ...): the library of the calling folder, made of
# every .cpp/.h directly in it. Further settings of the library (extra links,
# packages) go into `*.cmake` files beside it, included here in name order, so
# that separate parts of a library never edit one shared list.
function(tv_folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  # A lower library that has no sources yet is not a target; skip it.
  set(libs)
  foreach(lib ${ARG_LIBS})
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  tv_add_library(${name} SOURCES ${sources} LIBS ${libs})
endfunction()

# Includes every `*.cmake` file of the calling folder in name order.
macro(tv_include_fragments)
  file(GLOB _tv_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tv_fragments)
  foreach(_tv_fragment ${_tv_fragments})
    include(${_tv_fragment})
  endforeach()
endmacro()

# Our shared modules: loaded on first use through base's LateModule, never
# linked. Built into one folder of the build tree and installed into one
# folder of the library directory; LateModule looks in exactly these two.
include(GNUInstallDirs)
set(TV_MODULE_BUILD_DIR ${CMAKE_BINARY_DIR}/lib/tarnvale)
set(TV_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tarnvale)
if(IS_ABSOLUTE "${TV_MODULE_INSTALL_DIR}")
  file(RELATIVE_PATH TV_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${TV_MODULE_INSTALL_DIR})
else()
  # Relative to the prefix, whatever prefix the installation is given.
  file(RELATIVE_PATH TV_MODULE_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TV_MODULE_INSTALL_DIR})
endif()

# tv_module_library(NAME LIBS ...): the module of the calling folder (every
# .cpp/.h directly in it), file libtarnvale-NAME.so. Only the entry points
# marked Q_DECL_EXPORT are visible; the module links no library of the project
# except what LIBS names, so no singleton of ours is duplicated in it. It does
# not reuse the shared precompiled header, whose visibility flags differ.
function(tv_module_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} MODULE ${sources})
  target_link_libraries(${name} PRIVATE tv_common ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME tarnvale-${name}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${TV_MODULE_BUILD_DIR})
  install(TARGETS ${name} LIBRARY DESTINATION ${TV_MODULE_INSTALL_DIR})
endfunction()

# tv_module_program(NAME LIBS ...): a program of ours that the application
# runs as a child process (every .cpp/.h of the calling folder), file
# tarnvale-NAME, built into the module folder and installed beside the
# modules: LateModule::programPath finds it in the same two places.
function(tv_module_program name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE tv_common ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME tarnvale-${name}
    RUNTIME_OUTPUT_DIRECTORY ${TV_MODULE_BUILD_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION ${TV_MODULE_INSTALL_DIR})
endfunction()

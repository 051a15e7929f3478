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
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  target_compile_options(tv_common INTERFACE -Werror)
endif()

# One precompiled header of Qt Core and the standard library, reused by every
# library of the project (see tv_add_library).
add_library(tv_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(tv_pch PUBLIC tv_common Qt6::Core nlohmann_json::nlohmann_json)
target_precompile_headers(tv_pch PRIVATE
  <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QSet>
  <QtCore/QObject> <QtCore/QDateTime> <QtCore/QStringList> <QtCore/QByteArray>
  <nlohmann/json.hpp>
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

# The code editor page draws on QScintilla (Qt 6 build of Debian's package);
# only CodeEditorPage.cpp includes its headers.
find_path(TV_QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h
  PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/qt6 /usr/include/qt6 REQUIRED)
find_library(TV_QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
target_include_directories(pages_profiles SYSTEM PRIVATE ${TV_QSCINTILLA_INCLUDE_DIR})
target_link_libraries(pages_profiles PRIVATE ${TV_QSCINTILLA_LIBRARY})

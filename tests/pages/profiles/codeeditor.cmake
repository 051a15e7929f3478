# The code editor page (QScintilla): the save button's rule, the find counter,
# the context menu, the imports (strict UTF-8, the 2 MB limit) and closing.
tv_add_test(tst_code_editor SOURCES tst_code_editor.cpp LIBS pages_profiles LABEL widget
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/profiles")

# The added rules: the reorder keys, the rule editor's lines and start, and
# the page against a real database offscreen; screenshots go to
# <build>/screenshots/profiles.
tv_add_test(tst_rules_page SOURCES tst_rules_page.cpp LIBS pages_profiles LABEL widget
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/profiles")

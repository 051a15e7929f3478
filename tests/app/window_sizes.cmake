# The program's window at the sizes users give it: the dashboard's cards all
# reachable at their own heights, and the way back of pushed pages and side
# sheets. Pictures go to TV_SCREENSHOT_DIR.
tv_add_test(tst_window_sizes SOURCES tst_window_sizes.cpp LIBS app LABEL widget TIMEOUT 120
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/window-sizes")

# The configuration pages driven offscreen: rows in order, each row's field,
# validators, the ports and port-conflict dialogs, the DNS page; pictures in
# English and Russian go to <build>/screenshots/settings.
tv_add_test(tst_config_pages SOURCES tst_config_pages.cpp LIBS pages_settings LABEL widget TIMEOUT 120
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/settings")

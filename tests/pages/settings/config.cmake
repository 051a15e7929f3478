# The configuration pages driven offscreen: rows in order, each row's field,
# validators, the ports and port-conflict dialogs, the DNS page; pictures in
# English and Russian go to <build>/screenshots/settings.
tv_add_test(tst_config_pages SOURCES tst_config_pages.cpp LIBS pages_settings LABEL widget TIMEOUT 120
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/settings")
# The rows against the controller and the core stand-in: runtime rows reach
# the core at once, the refused TUN prompt, the port-conflict flow with busy
# ports.
tv_add_test(tst_config_core SOURCES tst_config_core.cpp ${CMAKE_SOURCE_DIR}/tests/core/CoreSimFixture.h
  LIBS pages_settings LABEL e2e TIMEOUT 120)
if(TARGET tst_config_core AND TARGET core-sim)
  add_dependencies(tst_config_core core-sim)
endif()

tv_add_test(tst_app_startup SOURCES tst_app_startup.cpp LIBS app LABEL e2e TIMEOUT 180)
if(TARGET tst_app_startup AND TARGET tarnvale)
  add_dependencies(tst_app_startup tarnvale)
endif()
tv_add_test(tst_app_shell SOURCES tst_app_shell.cpp LIBS app LABEL widget TIMEOUT 180)
# The tray with a tray host that starts after the program (label desktop).
tv_add_desktop_test(tst_tray_desktop SOURCES tst_tray_desktop.cpp LIBS app NO_TRAY TIMEOUT 120)

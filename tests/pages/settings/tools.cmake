# The tools page, the application settings, the language row and menu, and the
# retranslation of open pages (offscreen); pictures into <build>/screenshots/settings.
tv_add_test(tst_settings_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_pages.cpp
  LIBS pages_settings pages_dashboard pages_account LABEL widget)
if(TARGET tst_settings_pages)
  target_compile_definitions(tst_settings_pages PRIVATE TV_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots/settings")
endif()

# Open pages (dashboard, proxies page, the language dialog) following a
# language change at once, texts read back offscreen.
tv_add_test(tst_settings_retranslate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_retranslate.cpp
  LIBS pages_settings pages_dashboard pages_account LABEL widget)

# The theme page's rules and views, the login page's language and theme menus,
# and pictures of every settings page in light and dark.
tv_add_test(tst_settings_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_theme.cpp
  LIBS pages_settings pages_account LABEL widget)
if(TARGET tst_settings_theme)
  target_compile_definitions(tst_settings_theme PRIVATE TV_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots/settings")
endif()

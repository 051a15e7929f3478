# The landing proxy page and form: validators, restarts of the core for
# toggle / delete / edit, the stored document, and the passwords through a
# real keyring (a private session bus and gnome-keyring). Screenshots go to
# <build>/screenshots/profiles.
tv_add_test(tst_landing_proxy_page SOURCES tst_landing_proxy_page.cpp LIBS pages_profiles LABEL widget
  WRAPPER ${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/profiles")

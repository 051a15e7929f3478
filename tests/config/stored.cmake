# Rule lines, profile records, the preferences store and the secret store.
tv_add_test(tst_rule SOURCES tst_rule.cpp LIBS config)
tv_add_test(tst_profile SOURCES tst_profile.cpp LIBS config)
tv_add_test(tst_preferences SOURCES tst_preferences.cpp LIBS config)
# Against a real Secret Service: a private session bus and gnome-keyring.
tv_add_test(tst_secretstore SOURCES tst_secretstore.cpp LIBS config
  WRAPPER ${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh
  TIMEOUT 180)
# No session bus at all: the store cannot be opened.
tv_add_test(tst_secretstore_nobus SOURCES tst_secretstore_nobus.cpp LIBS config
  ENV DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarnvale-no-bus)

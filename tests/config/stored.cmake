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
# The same suite with a HOME (and XDG folders) whose path is at least 200
# bytes long, as a deep checkout gives: the bus's, the keyring's and the
# test's sockets must still find room (a socket path holds 107 bytes).
if(TARGET tst_secretstore)
  set(deep_home ${CMAKE_BINARY_DIR}/tests/home/tst_secretstore_deep)
  string(LENGTH "${deep_home}" length)
  while(length LESS 200)
    math(EXPR missing "200 - ${length} - 1")
    if(missing LESS 1)
      set(missing 1)
    elseif(missing GREATER 60)
      set(missing 60)
    endif()
    string(REPEAT "d" ${missing} part)
    string(APPEND deep_home "/${part}")
    string(LENGTH "${deep_home}" length)
  endwhile()
  tv_register_test(tst_secretstore_deep_home ${deep_home} unit 180 ""
    ${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh $<TARGET_FILE:tst_secretstore>)
endif()

# The account pages against panel-sim, in virtual time where they wait; offscreen
# screenshots into <build>/tests/screenshots/account.
tv_add_test(tst_account_pages SOURCES tst_account_pages.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_account LABEL e2e TIMEOUT 240)
if(TARGET tst_account_pages AND TARGET panel-sim)
  add_dependencies(tst_account_pages panel-sim)
endif()
# The remembered account against panel-sim and a real keyring (a private
# session bus and gnome-keyring): stored e-mail and password read back byte
# for byte after a login and a registration.
tv_add_test(tst_remembered_account SOURCES tst_remembered_account.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_account LABEL e2e TIMEOUT 240
  WRAPPER ${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh)
if(TARGET tst_remembered_account AND TARGET panel-sim)
  add_dependencies(tst_remembered_account panel-sim)
endif()

# The account pages against panel-sim, in virtual time where they wait; offscreen
# screenshots into <build>/tests/screenshots/account.
tv_add_test(tst_account_pages SOURCES tst_account_pages.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_account LABEL e2e TIMEOUT 240)
if(TARGET tst_account_pages AND TARGET panel-sim)
  add_dependencies(tst_account_pages panel-sim)
endif()

# The support pages against panel-sim, their timers in virtual time;
# offscreen screenshots (English and Japanese) into <build>/tests/screenshots/support.
tv_add_test(tst_support_pages SOURCES tst_support_pages.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_support LABEL e2e TIMEOUT 180)
if(TARGET tst_support_pages AND TARGET panel-sim)
  add_dependencies(tst_support_pages panel-sim)
endif()

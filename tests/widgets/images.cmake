# Network pictures against panel-sim: loading, the disk cache, failures;
# offscreen screenshots into <build>/tests/screenshots/images.
tv_add_test(tst_network_image SOURCES tst_network_image.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS widgets core LABEL e2e)
if(TARGET tst_network_image AND TARGET panel-sim)
  add_dependencies(tst_network_image panel-sim)
endif()

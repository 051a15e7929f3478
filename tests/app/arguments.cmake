# The program's command line, run as a process against panel-sim.
tv_add_test(tst_app_arguments SOURCES tst_app_arguments.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS panel LABEL e2e TIMEOUT 120)
if(TARGET tst_app_arguments AND TARGET tarnvale AND TARGET panel-sim)
  add_dependencies(tst_app_arguments tarnvale panel-sim)
endif()

# The shop's plan detail where the subscription card and the "My" page call it, against panel-sim.
tv_add_test(tst_shop_hooks SOURCES tst_shop_hooks.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS app LABEL e2e TIMEOUT 120)
if(TARGET tst_shop_hooks AND TARGET panel-sim)
  add_dependencies(tst_shop_hooks panel-sim)
endif()

# The invite links, file names and transfer amounts as tables (no network).
tv_add_test(tst_invite_logic SOURCES tst_invite_logic.cpp LIBS pages_shop LABEL unit)
# The gift-card panel and the invite page against panel-sim, in virtual time
# where they wait; offscreen screenshots into <build>/tests/screenshots/shop.
tv_add_test(tst_invite_pages SOURCES tst_invite_pages.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_shop LABEL e2e TIMEOUT 120)
if(TARGET tst_invite_pages AND TARGET panel-sim)
  add_dependencies(tst_invite_pages panel-sim)
endif()

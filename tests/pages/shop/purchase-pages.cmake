# The plans, purchase, orders and payment pages against panel-sim, in virtual
# time where they wait; offscreen screenshots in English and Chinese into
# <build>/tests/screenshots/shop.
tv_add_test(tst_purchase_pages SOURCES tst_purchase_pages.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_shop LABEL e2e TIMEOUT 240)
if(TARGET tst_purchase_pages AND TARGET panel-sim)
  add_dependencies(tst_purchase_pages panel-sim)
endif()

# Shop records, money and coupon arithmetic (no network).
tv_add_test(tst_shop_records SOURCES tst_shop_records.cpp LIBS panel)

# The shop operations of the panel client against panel-sim.
tv_add_test(tst_shop_client SOURCES tst_shop_client.cpp PanelSimProcess.h LIBS panel LABEL e2e TIMEOUT 180)

if(TARGET panel-sim)
  add_dependencies(tst_shop_client panel-sim)
endif()

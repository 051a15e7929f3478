tv_add_test(tst_start_gated_proxy SOURCES tst_start_gated_proxy.cpp LIBS app LABEL unit)

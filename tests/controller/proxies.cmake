tv_add_test(tst_proxy_groups SOURCES tst_proxy_groups.cpp LIBS controller)
tv_add_test(tst_proxy_selection SOURCES tst_proxy_selection.cpp LIBS controller)

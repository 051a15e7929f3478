tv_add_test(tst_ids SOURCES tst_ids.cpp LIBS base)
tv_add_test(tst_apppaths SOURCES tst_apppaths.cpp LIBS base)

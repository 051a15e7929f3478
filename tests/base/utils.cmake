tv_add_test(tst_utils SOURCES tst_utils.cpp LIBS base)

tv_add_test(tst_record SOURCES tst_record.cpp LIBS base)

tv_add_test(tst_json_limits SOURCES tst_json_limits.cpp LIBS base)

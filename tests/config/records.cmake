tv_add_test(tst_config_records SOURCES tst_config_records.cpp LIBS config)

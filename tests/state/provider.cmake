tv_add_test(tst_provider SOURCES tst_provider.cpp LIBS state)

tv_add_test(tst_catalogue SOURCES tst_catalogue.cpp LIBS state)

tv_add_test(tst_derived SOURCES tst_derived.cpp LIBS state)

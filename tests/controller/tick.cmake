tv_add_test(tst_tick SOURCES tst_tick.cpp LIBS controller)

tv_add_test(tst_database SOURCES tst_database.cpp LIBS profiles)

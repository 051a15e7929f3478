tv_add_test(tst_user_messages SOURCES tst_user_messages.cpp LIBS controller)

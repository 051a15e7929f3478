# The account pages' rules as tables (no network).
tv_add_test(tst_account_logic SOURCES tst_account_logic.cpp LIBS pages_account LABEL unit)

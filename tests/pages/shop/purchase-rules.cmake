# The plans, purchase and payment rules as tables (no network, no widgets).
tv_add_test(tst_purchase_rules SOURCES tst_purchase_rules.cpp LIBS pages_shop LABEL unit)

# The lint over every registered table other than English.
tv_add_test(tst_messagetables SOURCES tst_messagetables.cpp MessageFixture.h LIBS l10n)

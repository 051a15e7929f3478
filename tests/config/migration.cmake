# Links profiles as well: the conversion is checked through to the stored rows.
tv_add_test(tst_migration SOURCES tst_migration.cpp LIBS config profiles)

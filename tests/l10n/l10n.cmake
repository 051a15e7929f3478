tv_add_test(tst_messagecatalogue SOURCES tst_messagecatalogue.cpp LIBS l10n)
tv_add_test(tst_localenames SOURCES tst_localenames.cpp LIBS l10n)
tv_add_test(tst_messageloading SOURCES tst_messageloading.cpp LIBS l10n)

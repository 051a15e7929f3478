# Rules that hold across the rows of the Korean, Russian and Vietnamese tables.
tv_add_test(tst_messagerules_ko_ru_vi SOURCES tst_messagerules_ko_ru_vi.cpp MessageFixture.h LIBS l10n)

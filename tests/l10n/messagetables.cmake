# The lint over every registered table other than English.
tv_add_test(tst_messagetables SOURCES tst_messagetables.cpp MessageFixture.h LIBS l10n)
# Writing rules of the Chinese and Japanese tables.
tv_add_test(tst_messagerules_cjk SOURCES tst_messagerules_cjk.cpp MessageFixture.h LIBS l10n)
# The Chinese and Japanese texts drawn offscreen with the installed CJK font.
tv_add_test(tst_messageglyphs SOURCES tst_messageglyphs.cpp MessageFixture.h LIBS l10n Qt6::Widgets LABEL widget)

tv_add_test(tst_colorscheme SOURCES tst_colorscheme.cpp LIBS widgets)

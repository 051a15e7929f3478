# The way back a page's own title bar shows where it is opened: a back button
# on a pushed page, a close or back button on a side sheet, none elsewhere.
tv_add_test(tst_scaffold_leave SOURCES tst_scaffold_leave.cpp LIBS widgets LABEL widget)

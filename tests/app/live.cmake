# Theme, text scale and language changed with every page and sheet of the
# window open: nothing of the old look, size or language is left.
tv_add_test(tst_live_changes SOURCES tst_live_changes.cpp LIBS app LABEL widget TIMEOUT 180)

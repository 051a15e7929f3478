# The notice bar's scrolling line: offsets in stepped time, one text layout per text.
tv_add_test(tst_marquee_view SOURCES tst_marquee_view.cpp LIBS widgets LABEL widget)

tv_add_test(tst_panel_content SOURCES tst_panel_content.cpp LIBS panel ENV TZ=XST-8)

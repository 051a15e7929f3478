# The allow-list writer of panel HTML and its bound on nesting.
tv_add_test(tst_html_sanitizer SOURCES tst_html_sanitizer.cpp LIBS richtext)

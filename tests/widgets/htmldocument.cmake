# The document view of panel content: links, resources, the sanitizer on the
# way in, and its images against a local server (redirects, size limit,
# time-out, one render when they settle, the disk cache's total size).
tv_add_test(tst_html_document SOURCES tst_html_document.cpp LIBS widgets core LABEL widget)

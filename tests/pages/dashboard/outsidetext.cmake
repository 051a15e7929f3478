# Outside text (log payloads, release notes, notice titles, names) in labels
# is plain text: no markup laid out, no file it names read.
tv_add_test(tst_outside_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outside_text.cpp LIBS pages_dashboard LABEL widget)

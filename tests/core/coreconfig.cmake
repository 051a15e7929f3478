# The campus hosts value.
tv_add_test(tst_campushosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_campushosts.cpp LIBS core)

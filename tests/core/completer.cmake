# The later value that coroutines wait for: resumption, time-outs, and the
# waits that end when the owner goes.
tv_add_test(tst_completer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_completer.cpp LIBS core)

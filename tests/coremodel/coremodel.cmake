tv_add_test(tst_coremodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coremodel.cpp LIBS coremodel)

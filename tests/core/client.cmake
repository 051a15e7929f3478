tv_add_test(tst_coreclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coreclient.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core TIMEOUT 180)
add_dependencies(tst_coreclient core-sim)

tv_add_test(tst_httpservice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_httpservice.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core TIMEOUT 120)

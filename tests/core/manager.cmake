tv_add_test(tst_coremanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coremanager.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core TIMEOUT 120)
add_dependencies(tst_coremanager core-sim)

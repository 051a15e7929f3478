tv_add_test(tst_corecontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_corecontroller.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core TIMEOUT 120)
add_dependencies(tst_corecontroller core-sim)

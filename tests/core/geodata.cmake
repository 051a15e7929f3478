tv_add_test(tst_geodata SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_geodata.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core TIMEOUT 120)
add_dependencies(tst_geodata core-sim)

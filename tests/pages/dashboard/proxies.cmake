tv_add_test(tst_proxies_page
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_proxies_page.cpp ${CMAKE_SOURCE_DIR}/tests/core/CoreSimFixture.h
  LIBS pages_dashboard LABEL widget TIMEOUT 180)
if(TARGET tst_proxies_page)
  add_dependencies(tst_proxies_page core-sim)
  target_include_directories(tst_proxies_page PRIVATE ${CMAKE_SOURCE_DIR}/tests/core)
  target_compile_definitions(tst_proxies_page PRIVATE TV_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()

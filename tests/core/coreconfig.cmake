# The campus hosts value, the configuration document, its YAML text and file,
# the landing proxies and the generation.
tv_add_test(tst_campushosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_campushosts.cpp LIBS core)
tv_add_test(tst_coreconfig SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coreconfig.cpp LIBS core)
# Read back with yaml-cpp, as the core stand-in reads it.
find_package(yaml-cpp REQUIRED)
tv_add_test(tst_yamlwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_yamlwriter.cpp LIBS core yaml-cpp)
tv_add_test(tst_landingproxy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_landingproxy.cpp LIBS core)
tv_add_test(tst_coreconfig_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coreconfig_e2e.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core LABEL e2e TIMEOUT 120)
add_dependencies(tst_coreconfig_e2e core-sim)

# Profile YAML in the developer tools: the shared reader with its alias and
# size limits, and core-sim and config-gen refusing hostile profiles.
find_package(yaml-cpp REQUIRED)
tv_add_test(tst_yaml_tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_yaml_tools.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  ${CMAKE_SOURCE_DIR}/tools/common/YamlToJson.cpp LIBS core yaml-cpp TIMEOUT 120)
target_include_directories(tst_yaml_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(tst_yaml_tools core-sim config-gen)

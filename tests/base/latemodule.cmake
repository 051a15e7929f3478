# The late module loader against a probe module of its own, in a folder of
# its own (the test points the loader there).
add_library(tst_latemodule_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/LateModuleProbe.cpp)
target_link_libraries(tst_latemodule_probe PRIVATE tv_common Qt6::Core)
set_target_properties(tst_latemodule_probe PROPERTIES
  OUTPUT_NAME tarnvale-probe
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)
tv_add_test(tst_latemodule SOURCES tst_latemodule.cpp LIBS base)
target_compile_definitions(tst_latemodule PRIVATE TV_PROBE_DIR="${CMAKE_BINARY_DIR}/tests/modules")
add_dependencies(tst_latemodule tst_latemodule_probe)

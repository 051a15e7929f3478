# The core link against a core that sends hostile or broken lines
# (hostile-core writes byte for byte what each test scripts), and the HTTP
# frame and controller under the same kind of input.
add_executable(hostile-core ${CMAKE_CURRENT_LIST_DIR}/HostileCore.cpp)
target_link_libraries(hostile-core PRIVATE nlohmann_json::nlohmann_json)
set_target_properties(hostile-core PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
tv_add_test(tst_core_hostile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_core_hostile.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreSimFixture.h
  LIBS core TIMEOUT 180)
target_compile_definitions(tst_core_hostile PRIVATE TV_HOSTILE_CORE="$<TARGET_FILE:hostile-core>")
add_dependencies(tst_core_hostile hostile-core core-sim)

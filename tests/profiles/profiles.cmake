# The profile list, labels, headers, scrambling and the script store (no core).
tv_add_test(tst_profile_list SOURCES tst_profile_list.cpp LIBS profiles)

# Overwrite scripts: the runner and the test/apply flows over fakes.
tv_add_test(tst_script_runner SOURCES tst_script_runner.cpp LIBS profiles)

# Profile files, downloads and script apply against core-sim and panel-sim.
tv_add_test(tst_profile_files SOURCES tst_profile_files.cpp ${CMAKE_SOURCE_DIR}/tests/core/CoreSimFixture.h
  ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h LIBS profiles panel LABEL e2e TIMEOUT 180)
if(TARGET core-sim)
  add_dependencies(tst_profile_files core-sim)
endif()
if(TARGET panel-sim)
  add_dependencies(tst_profile_files panel-sim)
endif()

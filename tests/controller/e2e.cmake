# The road end to end with the core stand-in and the desktop proxy settings.
if(NOT APPLE)
  tv_add_test(tst_controller_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controller_e2e.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../core/CoreSimFixture.h
    LIBS controller LABEL e2e TIMEOUT 180 ENV GSETTINGS_BACKEND=keyfile)
  add_dependencies(tst_controller_e2e core-sim)
endif()
# The crash path once more where users run the program (label desktop).
if(TARGET tst_controller_e2e)
  tv_add_desktop_run(tst_controller_e2e tst_controller_e2e_desktop FUNCTIONS crashWhileConnected
    ENV GSETTINGS_BACKEND=keyfile)
endif()

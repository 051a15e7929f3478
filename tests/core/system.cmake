# The system integration: proxy and DNS settings, the core's privileges (both
# against the tool recorders), and the Linux desktop proxy against GSettings.
tv_add_test(tst_systemproxy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_systemproxy.cpp ${CMAKE_CURRENT_LIST_DIR}/RecorderFixture.h
  LIBS core)
add_dependencies(tst_systemproxy recorders)
tv_add_test(tst_coreprivileges SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coreprivileges.cpp ${CMAKE_CURRENT_LIST_DIR}/RecorderFixture.h
  LIBS core)
add_dependencies(tst_coreprivileges recorders)
if(NOT APPLE)
  tv_add_test(tst_gnomeproxy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gnomeproxy.cpp
    LIBS core tv_gio ENV GSETTINGS_BACKEND=keyfile)
endif()

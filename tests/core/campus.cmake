# Campus network mode: the servers' names of a profile and their resolution
# over DNS-over-HTTPS (against panel-sim), and the switch-on and switch-off tasks.
tv_add_test(tst_campusnames SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_campusnames.cpp LIBS core TIMEOUT 120)
add_dependencies(tst_campusnames panel-sim)
tv_add_test(tst_campusmode SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_campusmode.cpp LIBS core)

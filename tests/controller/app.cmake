# The controller's road in virtual time over a scripted core.
tv_add_test(tst_app_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/ControllerFixture.h
  LIBS controller)

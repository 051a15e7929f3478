# The controller's road in virtual time over a scripted core.
tv_add_test(tst_app_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/ControllerFixture.h
  LIBS controller)
# The controller's parts, each over the same fixture.
foreach(part profile_apply core_life desktop_proxy_dns app_exit)
  tv_add_test(tst_${part} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${part}.cpp ${CMAKE_CURRENT_LIST_DIR}/ControllerFixture.h
    LIBS controller)
endforeach()

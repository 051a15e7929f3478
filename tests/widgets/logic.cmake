tv_add_test(tst_widget_logic SOURCES tst_widget_logic.cpp LIBS widgets LABEL widget)
tv_add_test(tst_toasts SOURCES tst_toasts.cpp LIBS widgets LABEL widget)
tv_add_test(tst_routes SOURCES tst_routes.cpp LIBS widgets LABEL widget)
tv_add_test(tst_kit_views
  SOURCES tst_kit_views.cpp ${CMAKE_SOURCE_DIR}/tools/widget-gallery/GalleryEntries.cpp
  LIBS widgets core LABEL widget TIMEOUT 240)
if(TARGET tst_kit_views)
  target_include_directories(tst_kit_views PRIVATE ${CMAKE_SOURCE_DIR}/tools/widget-gallery)
endif()

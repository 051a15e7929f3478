# Texts fit where they are shown: dialogs and pages laid out offscreen in
# Russian and Chinese, every visible text measured against its room; pictures
# into <build>/tests/screenshots/labelfit.
tv_add_test(tst_label_fit
  SOURCES tst_label_fit.cpp ${CMAKE_SOURCE_DIR}/tools/widget-gallery/GalleryEntries.cpp
  LIBS app LABEL widget TIMEOUT 240)
if(TARGET tst_label_fit)
  target_include_directories(tst_label_fit PRIVATE ${CMAKE_SOURCE_DIR}/tools/widget-gallery)
endif()

# The kit reaches the application's HTTP client (document images), the panel's
# content helpers (Markdown test and conversion) and QCoro (awaited dialogs).
if(TARGET widgets)
  target_link_libraries(widgets PUBLIC core panel QCoro6::Core)
endif()

# The empty-state illustrations (our own drawings with the placeholder colours
# that EmptyImage replaces by theme colours), read as ":/assets/images/empty/...".
if(TARGET widgets)
  qt_add_resources(widgets widget_assets
    PREFIX "/"
    BASE ${CMAKE_SOURCE_DIR}
    FILES
      ${CMAKE_SOURCE_DIR}/assets/images/empty/log.svg
      ${CMAKE_SOURCE_DIR}/assets/images/empty/proxy.svg
      ${CMAKE_SOURCE_DIR}/assets/images/empty/data.svg
      ${CMAKE_SOURCE_DIR}/assets/images/empty/script.svg
      ${CMAKE_SOURCE_DIR}/assets/images/empty/rule.svg)
endif()

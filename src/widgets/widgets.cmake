# The kit shows panel documents (richtext: sanitizer and conversion, below
# the kit) and awaits its dialogs and picture fetches with QCoro. It knows no
# domain: no core, no panel (pictures come through the fetch the application
# sets, ids and completers are base's).
if(TARGET widgets)
  target_link_libraries(widgets PUBLIC richtext QCoro6::Core)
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

# The dashboard area's rules without widgets: clock, layout thresholds,
# subscription card facts, log masking and filtering, speeds, the update check
# and the notices.
tv_add_test(tst_dashboard_logic SOURCES tst_dashboard_logic.cpp LIBS pages_dashboard LABEL unit)

# The dashboard, logs and resources pages driven offscreen, with core-sim and
# panel-sim where they talk to the core or the panel; screenshots go to
# <build>/screenshots/dashboard.
tv_add_test(tst_dashboard_views SOURCES tst_dashboard_views.cpp LIBS pages_dashboard LABEL widget TIMEOUT 240
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/dashboard")
if(TARGET tst_dashboard_views)
  foreach(tool core-sim panel-sim)
    if(TARGET ${tool})
      add_dependencies(tst_dashboard_views ${tool})
    endif()
  endforeach()
endif()

# Records, remote documents and failure texts (no network).
tv_add_test(tst_panel_records SOURCES tst_panel_records.cpp LIBS panel)

# The panel client, the session and the account operations against panel-sim.
tv_add_test(tst_panel_client SOURCES tst_panel_client.cpp PanelSimProcess.h LIBS panel LABEL e2e TIMEOUT 180)

# Host discovery and remote documents against panel-sim.
tv_add_test(tst_panel_discovery SOURCES tst_panel_discovery.cpp PanelSimProcess.h LIBS panel LABEL e2e TIMEOUT 180)

if(TARGET panel-sim)
  add_dependencies(tst_panel_client panel-sim)
  add_dependencies(tst_panel_discovery panel-sim)
endif()

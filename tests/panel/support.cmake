# The support records and texts (no network): the notice bar's line, tickets
# and knowledge entries as the panel writes them, the knowledge language.
tv_add_test(tst_support_records SOURCES tst_support_records.cpp LIBS panel ENV TZ=XST-8)

# The ticket, knowledge and notice operations of the panel client against panel-sim.
tv_add_test(tst_support_client SOURCES tst_support_client.cpp PanelSimProcess.h LIBS panel LABEL e2e TIMEOUT 120)
if(TARGET panel-sim)
  add_dependencies(tst_support_client panel-sim)
endif()

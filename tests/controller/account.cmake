# The account's subscription flows, the subscription card and the account
# page against panel-sim, with the flows' pauses in virtual time.
tv_add_test(tst_subscription_sync SOURCES tst_subscription_sync.cpp AccountFixture.h FakeCoreClient.h
  LIBS controller LABEL e2e TIMEOUT 180)
tv_add_test(tst_account_card SOURCES tst_account_card.cpp AccountFixture.h FakeCoreClient.h
  LIBS controller LABEL e2e TIMEOUT 180)
if(TARGET panel-sim)
  add_dependencies(tst_subscription_sync panel-sim)
  add_dependencies(tst_account_card panel-sim)
endif()

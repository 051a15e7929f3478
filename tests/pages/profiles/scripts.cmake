# The overwrite scripts page: the script editor's save and close rules, the
# page's selection, applied mark and delete, and the apply / rollback / cancel
# flows through the page's dialogs against core-sim. Screenshots go to
# <build>/screenshots/profiles.
tv_add_test(tst_scripts_page SOURCES tst_scripts_page.cpp ${CMAKE_SOURCE_DIR}/tests/core/CoreSimFixture.h
  LIBS pages_profiles LABEL e2e TIMEOUT 180
  ENV "TV_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/profiles")
if(TARGET tst_scripts_page AND TARGET core-sim)
  add_dependencies(tst_scripts_page core-sim)
endif()

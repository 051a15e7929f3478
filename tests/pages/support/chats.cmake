find_package(Qt6 REQUIRED COMPONENTS Qml)
# The customer-service chats: the setting's reading, the messages and the page
# scripts in QJSEngine (no network, no web view).
tv_add_test(tst_chat_logic SOURCES tst_chat_logic.cpp LIBS pages_support Qt6::Qml LABEL unit)
# The chat pages over a recording web view, in virtual time: retries, error
# views, the launcher's messages.
tv_add_test(tst_chat_pages SOURCES tst_chat_pages.cpp LIBS pages_support LABEL widget)
# The chat pages in Qt WebEngine (the webview module, loaded on first use)
# against panel-sim's stand-in chat pages, offscreen. The engine's sandbox
# cannot run as root, so it is off for this test.
tv_add_test(tst_chat_webview SOURCES tst_chat_webview.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_support LABEL e2e TIMEOUT 180
  ENV "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
if(TARGET tst_chat_webview)
  if(TARGET panel-sim)
    add_dependencies(tst_chat_webview panel-sim)
  endif()
  if(TARGET webview)
    add_dependencies(tst_chat_webview webview)
  endif()
endif()
# The chat's sheet on a desktop with a window manager (label desktop).
if(TARGET tst_chat_webview)
  tv_add_desktop_run(tst_chat_webview tst_chat_webview_desktop FUNCTIONS launcherSheet errorShot
    ENV "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
endif()

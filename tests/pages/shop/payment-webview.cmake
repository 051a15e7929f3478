# The payment web view in Qt WebEngine (the webview module, loaded on first
# use) against panel-sim's payment page, offscreen. The engine's sandbox
# cannot run as root, so it is off for this test.
tv_add_test(tst_payment_webview SOURCES tst_payment_webview.cpp ${CMAKE_SOURCE_DIR}/tests/panel/PanelSimProcess.h
  LIBS pages_shop LABEL e2e TIMEOUT 180
  ENV "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
if(TARGET tst_payment_webview)
  if(TARGET panel-sim)
    add_dependencies(tst_payment_webview panel-sim)
  endif()
  if(TARGET webview)
    add_dependencies(tst_payment_webview webview)
  endif()
  if(TARGET webhostview)
    add_dependencies(tst_payment_webview webhostview)
  endif()
endif()
# The payment page on a desktop with a window manager (label desktop).
if(TARGET tst_payment_webview)
  tv_add_desktop_run(tst_payment_webview tst_payment_webview_desktop FUNCTIONS embeddedOnX11 endedViewProcessAndRetry
    ENV "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
endif()

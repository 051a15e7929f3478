# The chat pages' web view runs in its child process (tarnvale-webhost).
if(TARGET tst_chat_webview AND TARGET webhostview)
  add_dependencies(tst_chat_webview webhostview)
endif()

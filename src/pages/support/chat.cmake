# The customer-service chats show their pages in the web view module, which is
# built along with the pages and loaded on first use (never linked). The Crisp
# service's hosts are build settings (tests point them at panel-sim).
set(TV_CRISP_WEB_BASE "https://go.crisp.chat" CACHE STRING "The Crisp service's web host (chat embed page)")
set(TV_CRISP_CLIENT_URL "https://client.crisp.chat/l.js" CACHE STRING "The Crisp client loader")
target_compile_definitions(pages_support PRIVATE
  TV_CRISP_WEB_BASE="${TV_CRISP_WEB_BASE}" TV_CRISP_CLIENT_URL="${TV_CRISP_CLIENT_URL}")
if(TARGET webview)
  add_dependencies(pages_support webview)
endif()

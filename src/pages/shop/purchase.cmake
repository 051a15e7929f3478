# The payment confirmation dialog draws its QR code with qrcodegen; the order
# payment page shows payment URLs in the web view module, which is built along
# with the pages and loaded on first use (never linked).
# The static archive, when there is one: nothing more to map at start.
find_library(TV_QRCODEGENCPP_LIBRARY NAMES libqrcodegencpp.a qrcodegencpp REQUIRED)
target_link_libraries(pages_shop PUBLIC ${TV_QRCODEGENCPP_LIBRARY})
if(TARGET webview)
  add_dependencies(pages_shop webview)
endif()
# The web view runs in the child program tarnvale-webhost, started through
# the module webhostview (which is built after the child and the web view).
if(TARGET webhostview)
  add_dependencies(pages_shop webhostview)
endif()

# QrImage draws QR codes with qrcodegen (libqrcodegencpp-dev).
if(TARGET widgets)
  target_link_libraries(widgets PRIVATE qrcodegencpp)
endif()

# The desktop's light/dark preference followed while the theme mode is Auto,
# and the portal's values read as brightness and accent colour.
tv_add_test(tst_system_appearance SOURCES tst_system_appearance.cpp LIBS app LABEL widget)

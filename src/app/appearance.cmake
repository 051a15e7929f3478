# The desktop's appearance (light/dark preference, accent colour) through the
# XDG desktop portal on the session bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(app PUBLIC Qt6::DBus)

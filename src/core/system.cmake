# The platform layer of the system integration: each interface (SystemProxy,
# SystemDns, CorePrivileges) has its implementation chosen here. The
# networksetup, stat/osascript and getcap/setcap implementations build
# everywhere (tests run them against the recorders of tools/); only the
# instance factories and the GSettings proxy depend on the platform.
if(APPLE)
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/SystemPlatformLinux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemProxyGnome.cpp
    PROPERTIES HEADER_FILE_ONLY TRUE)
else()
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SystemPlatformMac.cpp PROPERTIES HEADER_FILE_ONLY TRUE)
  # GIO's headers and libraries only: its other flags (-pthread) would differ
  # from the shared precompiled header's.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GIO REQUIRED gio-2.0)
  add_library(tv_gio INTERFACE)
  target_include_directories(tv_gio SYSTEM INTERFACE ${GIO_INCLUDE_DIRS})
  target_link_libraries(tv_gio INTERFACE ${GIO_LINK_LIBRARIES})
  target_link_libraries(core PRIVATE tv_gio)
endif()

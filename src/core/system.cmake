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
  # The GSettings proxy reaches GIO only through the module src/gsettings
  # (loaded when the proxy is first switched, never linked): built along with
  # everything that links core.
  add_dependencies(core gsettings)
endif()

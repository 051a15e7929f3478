# Launch at login: the login item on macOS, an XDG autostart entry elsewhere.
# (The folder's glob takes every .cpp; the macOS file is Objective-C++.)
if(APPLE)
  enable_language(OBJCXX)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/LaunchAtLoginLinux.cpp PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(controller PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/LaunchAtLoginMac.mm)
  target_link_libraries(controller PRIVATE "-framework ServiceManagement" "-framework Foundation")
endif()

# The application's own pictures (icon, tray icon), read as ":/assets/images/...".
qt_add_resources(app app_assets
  PREFIX "/"
  BASE ${CMAKE_SOURCE_DIR}
  FILES
    ${CMAKE_SOURCE_DIR}/assets/images/icon.svg
    ${CMAKE_SOURCE_DIR}/assets/images/icon_white.svg)

# main.cpp stays out of the library (it is only a header there); the
# executable compiles a copy of it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/tarnvale_main.cpp COPYONLY)
add_executable(tarnvale ${CMAKE_CURRENT_BINARY_DIR}/tarnvale_main.cpp)
target_link_libraries(tarnvale PRIVATE tv_common app)
target_include_directories(tarnvale PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tarnvale PRIVATE TV_APP_VERSION="${PROJECT_VERSION}")
# Packed relative relocations: the loader reads a few kilobytes at start
# instead of half a megabyte of relocation records (needs glibc 2.36).
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" TV_HAVE_PACKED_RELOCS)
if(TV_HAVE_PACKED_RELOCS)
  target_link_options(tarnvale PRIVATE "LINKER:-z,pack-relative-relocs")
endif()
# A developer's run finds the core stand-in beside the application as TarnvaleCore.
if(TARGET core-sim)
  add_dependencies(tarnvale core-sim)
endif()

# Desktop integration: the program, its menu entry and its icon.
include(GNUInstallDirs)
install(TARGETS tarnvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/assets/linux/tarnvale.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/images/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tarnvale.svg)

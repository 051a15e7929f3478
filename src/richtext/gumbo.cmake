# Panel HTML is parsed by gumbo (the HTML5 tree construction) before it is
# written out again from an allow-list (HtmlSanitizer).
if(TARGET richtext)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
  target_link_libraries(richtext PUBLIC PkgConfig::GUMBO)
endif()

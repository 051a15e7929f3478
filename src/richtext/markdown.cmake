# Markdown to HTML for panel content (md4c-html, GitHub dialect).
if(TARGET richtext)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MD4C_HTML REQUIRED IMPORTED_TARGET md4c-html)
  target_link_libraries(richtext PUBLIC PkgConfig::MD4C_HTML)
endif()

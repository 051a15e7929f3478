# The code editor page's code area is the module codearea (QScintilla), loaded
# when an editor first opens; it is built along with the pages.
if(TARGET codearea)
  add_dependencies(pages_profiles codearea)
endif()

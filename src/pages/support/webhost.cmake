# The chats' web view runs in the child program tarnvale-webhost, started
# through the module webhostview (built after the child and the web view).
if(TARGET webhostview)
  add_dependencies(pages_support webhostview)
endif()

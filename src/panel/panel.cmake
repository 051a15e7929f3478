# The panel's texts come from the message tables.
if(TARGET panel)
  target_link_libraries(panel PUBLIC l10n)
  # Where the remote application configuration is fetched from unless a
  # deployment or a test sets configSources() otherwise.
  set(TV_PANEL_CONFIG_SOURCE "https://static.tarnvale.com/vyq/ConFigOss.json"
      CACHE STRING "Default source of the remote application configuration (URL or domain)")
  target_compile_definitions(panel PRIVATE TV_PANEL_CONFIG_SOURCE="${TV_PANEL_CONFIG_SOURCE}")
endif()

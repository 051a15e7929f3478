# Overwrite scripts run in Qt's JavaScript engine, inside the program of
# src/scriptengine (a child process per script, never linked): built along
# with everything that links profiles.
add_dependencies(profiles scriptengine)

# The key of the stored profile files. A deployment may set its own; files
# written with another key cannot be read back, so an installation keeps the
# key it started with.
set(TV_PROFILE_FILE_KEY "Vandrel4719@HarborLockSeal!"
    CACHE STRING "Key that scrambles the stored profile files")
target_compile_definitions(profiles PRIVATE TV_PROFILE_FILE_KEY="${TV_PROFILE_FILE_KEY}")

# Core configuration: the campus hosts value, the configuration document and
# its file.

# The key that scrambles the campus hosts value in the patch. Every installed
# version must use the same one to read values written by another.
set(TV_CAMPUS_KEY "Korvane3158@MeadowLatticeRope!"
    CACHE STRING "Key of the campus hosts value (XOR, any length of at least one byte)")
target_compile_definitions(core PRIVATE TV_CAMPUS_KEY="${TV_CAMPUS_KEY}")

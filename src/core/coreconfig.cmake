# Core configuration: the campus hosts value, the configuration document and
# its file.

# The key that scrambles the campus hosts value in the patch. Every installed
# version must use the same one to read values written by another.
set(TV_CAMPUS_KEY "Korvane3158@MeadowLatticeRope!"
    CACHE STRING "Key of the campus hosts value (XOR, any length of at least one byte)")
target_compile_definitions(core PRIVATE TV_CAMPUS_KEY="${TV_CAMPUS_KEY}")

# The substitution table of "config.yaml": the character standing for each
# character of the standard Base64 alphabet, in that alphabet's order. The core
# reverses the same table; tools/core-sim compiles ConfigScramble.cpp with it.
set(TV_CONFIG_SCRAMBLE_ALPHABET "pkceEK+8jbCiYudR9ISqnNoZ42g0fGl6hyPAUM1vLF5xWaDHmT/sOBV73wtXJzQr"
    CACHE STRING "Substitution table of the core configuration file (64 different characters, no '=')")
target_compile_definitions(core PRIVATE TV_CONFIG_SCRAMBLE_ALPHABET="${TV_CONFIG_SCRAMBLE_ALPHABET}")

# libyaml's event emitter writes the configuration file's YAML text.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
target_link_libraries(core PRIVATE PkgConfig::LIBYAML)

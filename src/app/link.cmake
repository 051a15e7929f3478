# How the executable is linked, for a quicker start (figures: bench/startup,
# run beside the earlier build with --against).
#
# Our own libraries are static and linked into the executable already; what
# the dynamic loader spends its start on is the shared libraries of the
# system. Every symbol it binds (the executable's, and Qt Gui's of Qt Core,
# everyone's of the C library) is looked for in the libraries in the order
# the executable names them. Left to the linker, that order follows our
# libraries' dependencies: QScintilla, the keychain, libyaml, SQLite, ... with
# Qt Core about 20th and the C library after it, so nearly every lookup first
# missed in a score of libraries. Naming Qt Core, the C++ and C libraries,
# Qt Gui and Qt Widgets first cuts the loader's work before main by a fifth
# (callgrind: 35.4 -> 28.1 million instructions).
target_link_options(tarnvale PRIVATE
  "LINKER:--push-state,--no-as-needed"
  "$<TARGET_LINKER_FILE:Qt6::Core>" -lstdc++ -lc
  "$<TARGET_LINKER_FILE:Qt6::Gui>" "$<TARGET_LINKER_FILE:Qt6::Widgets>"
  "LINKER:--pop-state")
# Libraries nothing calls are not loaded at all (Qt Concurrent, whose API is
# templates; QCoro's network part; the shared qrcodegen beside its static
# copy: 66 libraries at start instead of 69), and the ones only another
# library needs move behind it (the GL dispatch libraries that Qt Gui's link
# interface names): 26.6 million instructions in the loader.
# Sections nothing reaches are left out of the executable (1 MB less code to
# map, 0.5 MB less resident at 2 s).
# Lazy binding stays: binding everything at start (-z now) cost the loader
# 2 million instructions more.
target_link_options(tarnvale PRIVATE "LINKER:--as-needed" "LINKER:--gc-sections")

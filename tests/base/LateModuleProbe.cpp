// A module for the loader's test: one entry point, and the address of a
// variable of its own, which is the same for every caller only when the
// module was mapped once.

#include <QtGlobal>

namespace {
int g_mapped = 42;
}

extern "C" Q_DECL_EXPORT int *tarnvale_probe_value()
{
    return &g_mapped;
}

#pragma once

// Our own shared modules that the program loads on first use rather than at
// start: a module carries a heavy library (the JavaScript engine, GIO) that
// most runs never touch, and the dynamic loader would otherwise map it before
// main. A module exports plain `extern "C"` entry points; the caller resolves
// one by name and calls it through a function pointer whose type the
// module's own header declares.
//
// A module is looked for in two absolute places only: the installed one
// beside the program (<program folder>/<relative path to the library
// folder>/tarnvale) and the build tree's module folder. Never a path from the
// environment or the current directory, so nothing outside the installation
// can slip its code into the process.
//
// Thread-safe: the first resolution loads the module once, later ones (from
// any thread) reuse it. A module stays loaded for the rest of the process, so
// a resolved pointer never dangles.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace tv {

class LateModule
{
public:
    // The entry point `symbol` of module `name` (file lib<name>.so), or null
    // with *error set to why (no such module file, it does not load, no such
    // symbol). A failure is logged once; later calls answer the same error
    // without trying again.
    static QFunctionPointer resolve(const char *name, const char *symbol, QString *error = nullptr);

    template<typename Function> static Function resolveAs(const char *name, const char *symbol, QString *error = nullptr)
    {
        return reinterpret_cast<Function>(resolve(name, symbol, error));
    }

    // The absolute path of our program `name` (a child process the
    // application runs, such as the script engine), looked for in the same
    // two places as the modules; empty with *error set to why when there is
    // no such executable file.
    static QString programPath(const char *name, QString *error = nullptr);

    // Tests only: search `dirs` instead of the usual places (none: the usual
    // places again). Forgets what was resolved so far, so the next call looks
    // again; modules already loaded stay in memory.
    static void setSearchDirsForTesting(std::optional<QStringList> dirs);
};

} // namespace tv

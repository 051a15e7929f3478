#pragma once

// The entry point of the script engine module (libtarnvale-scriptengine.so),
// which alone links Qt's JavaScript engine: the program resolves it through
// tv::LateModule on the first overwrite script run, so a start that runs no
// script never maps libQt6Qml. Plain C signature; QString crosses by pointer
// (both sides use the same Qt).

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QString;
QT_END_NAMESPACE

namespace tv::scriptengine {

inline constexpr char moduleName[] = "tarnvale-scriptengine";
inline constexpr char evaluateSymbol[] = "tarnvale_script_evaluate";

// What tarnvale_script_evaluate answers.
enum Outcome : int {
    nothing = 0, // the program's value is null or undefined
    object = 1, // *out: the JSON text of the object it evaluated to
    failed = 2, // *out: the engine's error, a thrown value's text, or why the value is no object
    timedOut = 3, // interrupted after timeoutMs
};

} // namespace tv::scriptengine

extern "C" {
// Evaluates `program` in a fresh engine (ECMAScript built-ins only) on the
// calling thread, interrupting it after `timeoutMs`. An object value (not an
// array, function or thenable) comes back as its JSON.stringify text.
using TvScriptEvaluate = int (*)(const QString *program, qint64 timeoutMs, QString *out);
}

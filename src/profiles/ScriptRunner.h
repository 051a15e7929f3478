#pragma once

// Running an overwrite script: the script's `main` gets the configuration (a
// JSON document) and returns the changed one. The script runs in a JavaScript
// engine of its own (QJSEngine, ECMAScript built-ins only: no files, network,
// processes, modules or timers) inside a child process of ours, the script
// engine program (scriptengine/ScriptEngineProgram.h): limited to 512 MB of
// data and the time-out's CPU time, with a 64 MB stack, interrupted at the
// time-out and killed a second later. A script that exhausts the engine
// (memory, stack, native code that never returns) ends the child, never the
// application: the run fails with a ScriptError.
//
// Both functions are free functions so that the configuration generation,
// which sits below this library, can be handed them as plain callables.

#include "base/Json.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace tv::profiles {

// A failed run; what() is the text: the engine's error ("TypeError: ..."), a
// thrown value's text, "script timed out", why the result is no
// configuration, why the engine stopped ("the script ran out of memory or
// stack ..."), or "script engine not available: <reason>" when the engine's
// program cannot be found or started.
class ScriptError : public std::runtime_error
{
public:
    explicit ScriptError(const QString &text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
};

// The watchdog's time-out of every run (default 10 s).
std::chrono::milliseconds overwriteScriptTimeout();
void setOverwriteScriptTimeout(std::chrono::milliseconds timeout);

// The data limit of every run: 512 MB; a test may set a smaller one (0: the
// default again) to reach it sooner.
void setOverwriteScriptMemoryLimitForTesting(std::size_t bytes);

// Runs `main` over the configuration (a missing or null "proxy-providers"
// becomes an empty object first). A result of null or undefined answers that
// configuration; an object (not an array) answers its JSON form. Throws
// ScriptError for an exception of the script, the time-out, a Promise or any
// other thenable, and any other result (text, number, boolean, array).
//
// Blocks the calling thread for the run (at most the time-out and a second);
// GUI code uses runOverwriteScript.
Json runOverwriteScriptBlocking(const QString &script, Json config);
Json runOverwriteScriptBlocking(const QString &script, Json config, std::chrono::milliseconds timeout);

// The same on a worker thread, awaited without blocking the event loop.
QCoro::Task<Json> runOverwriteScript(QString script, Json config);

// A script over a profile's configuration: runs on redactProxyConfig of it,
// then the profile's own "proxies" and "proxy-providers" (when not null) are
// put back over the result. A script can rearrange groups and rules; the
// servers are always the profile's. Throws ScriptError as runOverwriteScript.
QCoro::Task<Json> runScriptOverProfile(QString script, Json config);

// The copy of a configuration that a script may see: every "proxies" entry
// that is an object reduced to its "name" ("Node" when missing or null) and
// "type" ("ss" when missing or null); every "proxy-providers" entry that is an
// object without "url" and "path". Everything else as it is.
Json redactProxyConfig(const Json &config);

} // namespace tv::profiles

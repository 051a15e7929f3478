#pragma once

// The script engine program (tarnvale-scriptengine), which alone links Qt's
// JavaScript engine. The application runs it once per overwrite script, as a
// child process found by tv::LateModule::programPath, so that nothing a
// script does in the engine (exhausting its memory or stack, running native
// code past the time-out) can reach the application: the worst is a child
// that ends early or is killed.
//
// The exchange, one JSON document each way:
//   standard input  {"program": <the program text>, "timeoutMs": <n>,
//                    "memoryLimitBytes": <n, optional: memoryLimitBytes>}, then end of input
//   standard output {"outcome": "object", "value": <the object's JSON form>}
//                   {"outcome": "nothing"}                 null or undefined
//                   {"outcome": "failed", "text": <why>}   the engine's error, a thrown
//                                                          value's text, or why the
//                                                          value is no object
//                   {"outcome": "timedOut"}                interrupted after timeoutMs
// A child that writes no complete answer (it crashed or hit a limit) has
// failed.
//
// The child limits itself before it runs the program: memoryLimitBytes of
// data (or the request's smaller limit), CPU time of the time-out plus cpuGraceSeconds, no core file. The
// engine runs on a thread with a stack of engineStackBytes. The engine has
// the ECMAScript built-ins only: no files, network, processes, modules or
// timers; the child gets no environment but the locale, the time zone and
// sanitizer options.

#include <cstddef>

namespace tv::scriptengine {

inline constexpr char programName[] = "tarnvale-scriptengine";

inline constexpr std::size_t memoryLimitBytes = std::size_t(512) * 1024 * 1024;
inline constexpr std::size_t engineStackBytes = std::size_t(64) * 1024 * 1024;
inline constexpr int cpuGraceSeconds = 2;

namespace keys {
inline constexpr char program[] = "program";
inline constexpr char timeoutMs[] = "timeoutMs";
inline constexpr char memoryLimitBytes[] = "memoryLimitBytes";
inline constexpr char outcome[] = "outcome";
inline constexpr char value[] = "value";
inline constexpr char text[] = "text";
} // namespace keys

namespace outcomes {
inline constexpr char object[] = "object";
inline constexpr char nothing[] = "nothing";
inline constexpr char failed[] = "failed";
inline constexpr char timedOut[] = "timedOut";
} // namespace outcomes

} // namespace tv::scriptengine

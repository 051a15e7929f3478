#pragma once

// The exchange between the program and tarnvale-webhost, the child process
// that shows one web view (src/webhost). The program starts one child per
// view; only the child loads the web engine, so closing the view and ending
// the child gives back all the engine's memory and its helper processes.
//
// Frames both ways over the child's standard input (program -> child) and
// standard output (child -> program): a 4-byte big-endian length, then a CBOR
// map with the key "op" and the operation's own keys. A frame over
// maxFrameBytes ends the exchange.
//
// Program -> child
//   hello {embed, parent, w, h}  first frame: embed the child's window (X11) into the
//                             program's window `parent` or not, initial size. Embedded,
//                             the child's window is made a child of `parent` before it is
//                             first mapped: it is never a top-level window the window
//                             manager could take
//   load {url} | reload
//   js {id, script}           -> jsResult {id, value}
//   asyncJs {id, script}      -> asyncJsResult {id, value, error}
//   zoom {factor} | userAgent {text} | userScript {text}
//   addHandler {name} | removeHandler {name}
//   handlerReply {id, answer} the answer to a call
//   navAnswer {id, allowed}   the answer to a navAsk
//   size {w, h}               the view's size
//   mouse {type, x, y, button, buttons, modifiers} | key {type, key, modifiers, text}
//                             input given to the program's widget (without embedding)
//   quit                      end (so does the end of standard input)
// Child -> program
//   window {id}               its native window, shown inside `parent` (after hello with embed)
//   focus                     embedded, the user pressed in the view: give it the keyboard
//   navAsk {id, url, mainFrame}  waits for navAnswer (refused after navAnswerTimeoutMs)
//   refused {url} | loadStarted {url} | loadFinished {url} | urlChanged {url}
//   loadFailed {url, type, description} | renderEnded | console {level, text}
//   call {id, name, origin, args}  a script handler's call, answered by handlerReply
//
// Values travel as CBOR (QCborValue::fromVariant / toVariant).

#include "webview/WebViewModule.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QtEndian>
#include <limits>
#include <optional>

namespace tv::webview::host {

// The module the child loads from its own folder.
inline constexpr char engineModuleFile[] = "libtarnvale-webview.so";

inline constexpr qsizetype maxFrameBytes = qsizetype(64) * 1024 * 1024;
// How long the child waits for the program's answer to a navigation.
inline constexpr int navAnswerTimeoutMs = 5000;
// How long a child asked to quit may take before it is killed.
inline constexpr int quitGraceMs = 3000;

namespace ops {
inline constexpr char hello[] = "hello";
inline constexpr char load[] = "load";
inline constexpr char reload[] = "reload";
inline constexpr char js[] = "js";
inline constexpr char asyncJs[] = "asyncJs";
inline constexpr char zoom[] = "zoom";
inline constexpr char userAgent[] = "userAgent";
inline constexpr char userScript[] = "userScript";
inline constexpr char addHandler[] = "addHandler";
inline constexpr char removeHandler[] = "removeHandler";
inline constexpr char handlerReply[] = "handlerReply";
inline constexpr char navAnswer[] = "navAnswer";
inline constexpr char size[] = "size";
inline constexpr char mouse[] = "mouse";
inline constexpr char key[] = "key";
inline constexpr char quit[] = "quit";

inline constexpr char window[] = "window";
inline constexpr char focus[] = "focus";
inline constexpr char navAsk[] = "navAsk";
inline constexpr char refused[] = "refused";
inline constexpr char loadStarted[] = "loadStarted";
inline constexpr char loadFinished[] = "loadFinished";
inline constexpr char urlChanged[] = "urlChanged";
inline constexpr char loadFailed[] = "loadFailed";
inline constexpr char renderEnded[] = "renderEnded";
inline constexpr char console[] = "console";
inline constexpr char call[] = "call";
inline constexpr char jsResult[] = "jsResult";
inline constexpr char asyncJsResult[] = "asyncJsResult";
} // namespace ops

namespace keys {
inline constexpr char op[] = "op";
inline constexpr char id[] = "id";
inline constexpr char url[] = "url";
inline constexpr char script[] = "script";
inline constexpr char value[] = "value";
inline constexpr char error[] = "error";
inline constexpr char factor[] = "factor";
inline constexpr char text[] = "text";
inline constexpr char name[] = "name";
inline constexpr char origin[] = "origin";
inline constexpr char args[] = "args";
inline constexpr char answer[] = "answer";
inline constexpr char allowed[] = "allowed";
inline constexpr char mainFrame[] = "mainFrame";
inline constexpr char embed[] = "embed";
inline constexpr char parent[] = "parent";
inline constexpr char width[] = "w";
inline constexpr char height[] = "h";
inline constexpr char type[] = "type";
inline constexpr char description[] = "description";
inline constexpr char level[] = "level";
inline constexpr char x[] = "x";
inline constexpr char y[] = "y";
inline constexpr char button[] = "button";
inline constexpr char buttons[] = "buttons";
inline constexpr char modifiers[] = "modifiers";
inline constexpr char key[] = "key";
} // namespace keys

inline QByteArray frame(const QCborMap &message)
{
    const QByteArray body = QCborValue(message).toCbor();
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), out.data());
    return out + body;
}

// Takes the next whole frame off the front of `buffer`: the message, nothing
// when the frame is not complete yet, or *broken set when the buffer does
// not hold frames (too long, not a CBOR map).
inline std::optional<QCborMap> takeFrame(QByteArray &buffer, bool *broken)
{
    *broken = false;
    if (buffer.size() < 4)
        return std::nullopt;
    const qsizetype length = qsizetype(qFromBigEndian<quint32>(buffer.constData()));
    if (length > maxFrameBytes) {
        *broken = true;
        return std::nullopt;
    }
    if (buffer.size() < 4 + length)
        return std::nullopt;
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(buffer.mid(4, length), &error);
    buffer.remove(0, 4 + length);
    if (error.error != QCborError::NoError || !value.isMap()) {
        *broken = true;
        return std::nullopt;
    }
    return value.toMap();
}

inline QCborMap message(const char *op)
{
    QCborMap m;
    m.insert(QLatin1String(keys::op), QLatin1String(op));
    return m;
}

// A whole number of a message (an id, a window, a level): only a CBOR
// integer within [min, max]. Anything else - a double, NaN, text, out of
// range - is none, and the message that needs it is dropped.
inline std::optional<qint64> integerOf(const QCborMap &m, const char *key, qint64 min = 0,
                                       qint64 max = std::numeric_limits<qint64>::max())
{
    const QCborValue value = m.value(QLatin1String(key));
    if (!value.isInteger())
        return std::nullopt;
    const qint64 n = value.toInteger();
    if (n < min || n > max)
        return std::nullopt;
    return n;
}

inline QString opOf(const QCborMap &m)
{
    return m.value(QLatin1String(keys::op)).toString();
}

} // namespace tv::webview::host

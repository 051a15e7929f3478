#pragma once

// The application's own log: "[APP] " and the message with every web address
// replaced by "****", written to standard output and, once the application
// controller has attached itself, handed to a sink that appends the line to
// the in-app log list (state's logsProvider, in place and without notifying).
//
// Web addresses are masked whatever their letter case ("HTTPS://..." too), so
// a token in a URL never reaches the console or the logs page.
//
// One process-wide instance; use it from the event loop.

#include "base/Enums.h"

#include <QRegularExpression>
#include <QString>
#include <functional>

namespace tv {

class AppLogger
{
public:
    using Sink = std::function<void(LogLevel level, const QString &line)>;
    using Writer = std::function<void(const QString &line)>;

    static AppLogger &instance();

    // Masks, prefixes, prints, and hands the line to the sink when one is set.
    void log(const QString &message, LogLevel level = LogLevel::info);

    // The in-app list's appender; set when the application controller attaches.
    // An empty sink detaches it again.
    void setSink(Sink sink);
    bool hasSink() const { return bool(m_sink); }

    // Where lines are printed; standard output unless replaced (tests capture it).
    // An empty writer restores standard output.
    void setWriter(Writer writer);

    // "[APP] " followed by the masked message.
    static QString formatLine(const QString &message);
    // Every "http://..." or "https://..." (any letter case) up to the first
    // white space, '<', '>', '"' or ')' becomes "****".
    static QString maskUrls(const QString &text);

private:
    AppLogger() = default;

    Sink m_sink;
    Writer m_writer;
};

} // namespace tv

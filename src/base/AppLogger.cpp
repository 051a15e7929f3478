/*
 * Turns a message into one masked and prefixed line, then gives that same line first to the
 * writer, or to standard output without one, and after that to the sink.
 */
#include "base/AppLogger.h"

#include <cstdio>

namespace tv {

AppLogger &AppLogger::instance()
{
    static AppLogger logger;
    return logger;
}

QString AppLogger::maskUrls(const QString &text)
{
    // The pattern runs only for lines that can hold an address at all.
    if (!text.contains(QLatin1String("http"), Qt::CaseInsensitive))
        return text;
    // Compiled once, at the first text that passes the check above.
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>")]+)"), QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(pattern, QStringLiteral("****"));
    return out;
}

QString AppLogger::formatLine(const QString &message)
{
    return QStringLiteral("[APP] ") + maskUrls(message);
}

void AppLogger::log(const QString &message, LogLevel level)
{
    const QString line = formatLine(message);
    if (m_writer) {
        m_writer(line);
    } else {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
        // Flushed after each line, so that output sent to a pipe or file does not wait in the
        // buffer.
        std::fflush(stdout);
    }
    // The sink gets the line whether a writer took it or not.
    if (m_sink)
        m_sink(level, line);
}

void AppLogger::setSink(Sink sink)
{
    m_sink = std::move(sink);
}

void AppLogger::setWriter(Writer writer)
{
    m_writer = std::move(writer);
}

} // namespace tv

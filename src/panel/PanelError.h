#pragma once

// What panel operations fail with, and how any failure becomes that.

#include <QString>

#include <exception>

namespace tv::panel {

// The failure that carries the user's text from the operation to the page: its
// text (and what()) is what the user reads, as it stands. Panel operations
// fail with it; their inner steps raise it too, and `panelErrorText` then puts
// the context in front. A page shows `failureText` of what it caught and
// never edits the text.
class PanelError : public std::exception
{
public:
    explicit PanelError(QString text);

    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// An exception object: `panelErrorText` passes it on unchanged.
class PanelException : public PanelError
{
public:
    using PanelError::PanelError;
};

// The failure an operation ends with, for any failure and the operation's
// context text:
//   - an exception object (PanelException) as it is;
//   - a failure of the HTTP client: the reply body's "message" when it is a
//     text that is not blank, else context + ": " + the client's message when
//     that is not blank and not the client's own status line of a bad
//     response, else context + ": " + networkRequestFailed;
//   - anything else (a raised text, a decoding error): context + ": " + its text.
std::exception_ptr panelError(std::exception_ptr error, const QString &context);

// The text of `panelError`.
QString panelErrorText(std::exception_ptr error, const QString &context);

// The text of any failure, without context; for a failure of the HTTP client
// its message (never the kind's internal name), networkRequestFailed when it
// has none.
QString failureText(std::exception_ptr error);

} // namespace tv::panel

#include "panel/PanelError.h"

#include "base/Json.h"
#include "panel/PanelHttp.h"
#include "panel/PanelTexts.h"

namespace tv::panel {

PanelError::PanelError(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{
}

namespace {

// A reply "message" that is a text with something in it.
std::optional<QString> replyMessage(const HttpError &error)
{
    if (!error.reply())
        return std::nullopt;
    const Json *body = error.reply()->object();
    if (!body)
        return std::nullopt;
    const auto it = body->find("message");
    if (it == body->end() || it->is_null())
        return std::nullopt;
    const QString text = it->is_string() ? fromStd(it->get<std::string>()) : jsonText(*it);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::exception_ptr panelError(std::exception_ptr error, const QString &context)
{
    try {
        std::rethrow_exception(error);
    } catch (const PanelException &) {
        return error;
    } catch (const HttpError &e) {
        if (auto message = replyMessage(e))
            return std::make_exception_ptr(PanelError(*message));
        // A status the server answered without a message of its own is the
        // client's English status line; users read the catalogue's text instead.
        if (e.kind() != HttpErrorKind::badResponse && e.message() && !e.message()->trimmed().isEmpty())
            return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + *e.message()));
        return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + texts::networkRequestFailed()));
    } catch (...) {
        return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + failureText(error)));
    }
}

QString panelErrorText(std::exception_ptr error, const QString &context)
{
    return failureText(panelError(error, context));
}

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PanelError &e) {
        return e.text();
    } catch (const HttpError &e) {
        // What the user reads: the client's message, never the failure
        // kind's internal name in front of it.
        const QString shown = e.shownText().trimmed();
        return shown.isEmpty() ? texts::networkRequestFailed() : shown;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace tv::panel

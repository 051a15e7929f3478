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

// The server answered with an error status and no message of its own: the
// network worked, so the user reads that the server refused, with the status.
std::optional<QString> statusText(const HttpError &error)
{
    if (error.kind() != HttpErrorKind::badResponse || !error.status())
        return std::nullopt;
    return texts::serverReturnedError() + QStringLiteral(": ") + QString::number(*error.status());
}

// The network layer's own words for a broken connection ("Unknown error",
// "Connection closed") are neither the user's language nor telling: the user
// reads that the network request failed.
bool networkLayerText(const HttpError &error)
{
    return error.networkError != QNetworkReply::NoError && error.kind() != HttpErrorKind::cancel;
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
        if (auto status = statusText(e))
            return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + *status));
        if (e.kind() != HttpErrorKind::badResponse && !networkLayerText(e) && e.message() && !e.message()->trimmed().isEmpty())
            return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + *e.message()));
        return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + texts::networkRequestFailed()));
    } catch (...) {
        // A text that already names the operation ("Failed to get order data,
        // server returned abnormal data") is not given its context twice.
        const QString text = failureText(error);
        if (!context.isEmpty() && text.startsWith(context))
            return std::make_exception_ptr(PanelError(text));
        return std::make_exception_ptr(PanelError(context + QStringLiteral(": ") + text));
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
        // What the user reads: never the kind's internal name.
        if (auto message = replyMessage(e))
            return *message;
        if (auto status = statusText(e))
            return *status;
        const QString shown = e.shownText().trimmed();
        return shown.isEmpty() || networkLayerText(e) ? texts::networkRequestFailed() : shown;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace tv::panel

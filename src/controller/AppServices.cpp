#include "controller/AppServices.h"

#include "base/AppLogger.h"
#include "controller/GlobalState.h"
#include "state/UserMessages.h"

namespace tv::controller {

namespace {

AppServices g_services;

// Before the window exists (or in a test that set no sink): messages are logged.
class LoggedUserMessages final : public state::UserMessages
{
public:
    QCoro::Task<std::optional<bool>> showConfirmDialog(state::ConfirmDialogModel dialog) override
    {
        AppLogger::instance().log(QStringLiteral("dialog: ") + dialog.message);
        co_return std::nullopt;
    }
    void showMessage(const QString &text, std::optional<state::MessageAction>) override
    {
        AppLogger::instance().log(QStringLiteral("message: ") + text);
    }
    void showSnack(const QString &text, int, state::SnackTone, const QObject *) override
    {
        AppLogger::instance().log(QStringLiteral("snack: ") + text);
    }
};

} // namespace

const AppServices &appServices()
{
    return g_services;
}

void setAppServices(const AppServices &services)
{
    g_services = services;
}

state::UserMessages &userMessages()
{
    if (g_services.messages)
        return *g_services.messages;
    if (state::UserMessages *messages = GlobalState::instance().userMessages())
        return *messages;
    static LoggedUserMessages logged;
    return logged;
}

} // namespace tv::controller

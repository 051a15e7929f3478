#include "controller/SafeRun.h"

#include "base/AppLogger.h"
#include "controller/AccountServices.h"
#include "l10n/MessageLookup.h"
#include "panel/PanelError.h"

namespace tv::controller {

QString errorText(std::exception_ptr error)
{
    return failureTextOf(error);
}

void reportFailure(GlobalState &global, const SafeRunOptions &options, std::exception_ptr error)
{
    const QString text = errorText(error);
    // C++ exceptions carry no stack trace; the title tells where it failed.
    AppLogger::instance().log(options.title.value_or(QStringLiteral("null")) + QStringLiteral(" ===> ") + text
                                  + QStringLiteral(", "),
                              LogLevel::warning);
    if (options.silent) {
        global.showMessage(text);
        return;
    }
    // The dialog is not waited for: the caller gets its none at once.
    global.showConfirmDialog(text, l10n::lookupMessage(QStringLiteral("tip"), QStringLiteral("tip")));
}

} // namespace tv::controller

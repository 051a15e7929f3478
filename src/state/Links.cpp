/*
 * Opens http and https links through one shared launcher and reports those that cannot be opened.
 * Both opening functions pass the same gate in order: a launcher is set, the URL passes isWebLink,
 * the launcher accepts it. One reports failure as a snack, the other to the log. The recording
 * launcher notes the calls it gets and can be made to throw.
 */
#include "state/Links.h"

#include "base/AppLogger.h"
#include "l10n/MessageLookup.h"

#include <stdexcept>

namespace tv::state {

namespace {

// Not owned: nothing here deletes it. While null, links take the failure path.
UrlLauncher *g_launcher = nullptr;

QString unableToOpenLink()
{
    return l10n::lookupMessage(QStringLiteral("Unable to open link"), QStringLiteral("unableToOpenLink"));
}

constexpr int linkSnackMs = 4000;

} // namespace

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

UrlLauncher *urlLauncher()
{
    return g_launcher;
}

void setUrlLauncher(UrlLauncher *launcher)
{
    g_launcher = launcher;
}

void showLinkError(const QString &link, UserMessages &messages, const std::function<bool()> &isShown, const QObject *context)
{
    // An empty isShown counts as shown; it is asked only once opening has failed.
    const auto shown = [&] { return !isShown || isShown(); };
    try {
        const QUrl url(link);
        UrlLauncher *launcher = urlLauncher();
        if (launcher && isWebLink(url) && launcher->canLaunch(url)) {
            launcher->launch(url, false);
            return;
        }
        if (shown())
            messages.showSnack(unableToOpenLink(), linkSnackMs, SnackTone::plain, context);
    } catch (const std::exception &e) {
        if (shown())
            messages.showSnack(unableToOpenLink() + QStringLiteral(": ") + QString::fromUtf8(e.what()), linkSnackMs,
                               SnackTone::plain, context);
    }
}

void openExternalLink(const std::optional<QString> &link)
{
    // None or empty ends silently, without a log entry.
    if (!link || link->isEmpty())
        return;
    try {
        const QUrl url(*link);
        UrlLauncher *launcher = urlLauncher();
        if (launcher && isWebLink(url) && launcher->canLaunch(url)) {
            launcher->launch(url, true);
            return;
        }
        AppLogger::instance().log(unableToOpenLink() + QStringLiteral(": ") + *link);
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("打开链接失败: ") + QString::fromUtf8(e.what()));
    }
}

bool RecordingUrlLauncher::canLaunch(const QUrl &url)
{
    // Recorded before the throw, so failed checks count too; launch records only after it.
    checked.append(url);
    if (failure)
        throw std::runtime_error(failure->toStdString());
    return canOpen ? canOpen(url) : isWebLink(url);
}

bool RecordingUrlLauncher::launch(const QUrl &url, bool external)
{
    if (failure)
        throw std::runtime_error(failure->toStdString());
    opened.append(url);
    openedExternal.append(external);
    return true;
}

} // namespace tv::state

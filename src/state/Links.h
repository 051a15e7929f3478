#pragma once

// Opening web links in the user's browser, for links the interface shows
// (banners, rendered documents). Only http and https links are ever handed to
// the platform: a document from the panel must not start other programs or
// open local files through a link.

#include "state/UserMessages.h"

#include <QList>
#include <QUrl>
#include <functional>

namespace tv::state {

class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Whether the platform can open the link. May throw.
    virtual bool canLaunch(const QUrl &url) = 0;
    // Opens it; `external` asks for an application outside this one. May throw.
    virtual bool launch(const QUrl &url, bool external) = 0;
};

// A link with the scheme http or https and a host.
bool isWebLink(const QUrl &url);

// The launcher of the process (set by the start-up; tests set a fake).
// None: nothing can be opened.
UrlLauncher *urlLauncher();
void setUrlLauncher(UrlLauncher *launcher);

// Opens the link; when it cannot be opened, or opening fails, and `isShown`
// (none: always) still answers true, a snack bar "Unable to open link" (and
// ": " and the error) for 4 s, above `context` when one is given. Never throws.
void showLinkError(const QString &link, UserMessages &messages, const std::function<bool()> &isShown = {},
                   const QObject *context = nullptr);

// Opens a link of rendered text in an external application; nothing for none
// or "". A link that cannot be opened is logged. Never throws.
void openExternalLink(const std::optional<QString> &link);

// Records what it was asked; web links count as openable unless `canOpen`
// says otherwise, and `failure` set makes every call throw it.
class RecordingUrlLauncher final : public UrlLauncher
{
public:
    bool canLaunch(const QUrl &url) override;
    bool launch(const QUrl &url, bool external) override;

    std::function<bool(const QUrl &)> canOpen;
    std::optional<QString> failure;
    QList<QUrl> checked;
    QList<QUrl> opened;
    QList<bool> openedExternal;
};

} // namespace tv::state

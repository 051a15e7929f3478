#pragma once

// The core's four geo data files (GeoIP, GeoSite, MMDB and ASN data) in the
// application's home directory: the rows of the resources page without their
// widgets. A row shows the file's size and age and its download address, lets
// the user edit the address (stored in the core-configuration patch, used from
// the next application of a profile on) and asks the core to download the file
// anew ("updateGeoData"). GUI thread only.

#include "config/Tun.h"
#include "coremodel/Delay.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::core {

class CoreController;

struct GeoResource
{
    QString label; // shown, and sent as the geo type
    QString key; // the key in GeoXUrl
    QString fileName; // in the home directory
};

// GEOIP, GEOSITE, MMDB, ASN: the rows in page order.
const QList<GeoResource> &geoResources();

// The address of `key` in `urls` (by its JSON form); none for an unknown key.
std::optional<QString> geoUrlOf(const config::GeoXUrl &urls, const QString &key);
// `urls` with the address of `key` replaced (unknown keys change nothing).
config::GeoXUrl withGeoUrl(const config::GeoXUrl &urls, const QString &key, const QString &url);

// Size and last change of a file in the home directory (`homeDir` empty: the
// application's); none when it is missing or unreadable.
std::optional<FileInfo> getGeoFileInfo(const QString &fileName, const QString &homeDir = {});

// "1 years ago", "12 months ago", "29 days ago", "1 hours ago", "5 minutes ago"
// or "Just now" (also for a time in the future), in the current language.
QString formatFileAge(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTimeUtc());
// The size, "  ·  ", then the age: "1.5KB  ·  Just now".
QString formatGeoFileInfo(const FileInfo &info, const QDateTime &now = QDateTime::currentDateTimeUtc());

// An address the geo rows accept: "http://", "https://" or "ftp://" (lower
// case) and something after it.
bool isUrl(const QString &text);

// The address dialog's buttons: "Reset" is offered when there is a default
// and the field differs from it; "Submit" closes with the text unless it is empty.
bool geoUrlResetOffered(const std::optional<QString> &defaultUrl, const QString &fieldText);
std::optional<QString> geoUrlSubmitted(const QString &fieldText);

enum class GeoUrlEdit {
    unchanged, // dismissed, or the same address: nothing happens
    invalid, // refused: the page shows "Invalid url" titled with the label
    updated, // the patch holds the new address
};

// The end of the "Edit" action: `text` is what the dialog closed with.
GeoUrlEdit editGeoUrl(state::ProviderContainer &container, const GeoResource &resource, const QString &currentUrl,
                      const std::optional<QString> &text);

// The text of the refusal of editGeoUrl.
inline QString invalidUrlText()
{
    return QStringLiteral("Invalid url");
}

// The "Sync" action of one row, with the row's busy flag.
class GeoResourceSync : public QObject
{
    Q_OBJECT

public:
    GeoResourceSync(GeoResource resource, CoreController &controller, QObject *parent = nullptr);

    const GeoResource &resource() const { return m_resource; }
    bool busy() const { return m_busy; }

    // Asks the core for the file; throws std::runtime_error with the core's
    // answer as it is when the core answers with a failure. While a sync runs
    // a second one does nothing.
    QCoro::Task<void> sync();

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    GeoResource m_resource;
    CoreController &m_controller;
    bool m_busy = false;
};

} // namespace tv::core

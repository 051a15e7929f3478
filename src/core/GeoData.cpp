/*
 * Supplies the logic behind a list of geo data files: it finds and replaces their download
 * addresses, describes a file on disk by size and age, and has the core download it again.
 * Addresses are reached by key through the JSON form of GeoXUrl, so no row needs code of its own.
 * An edit passes through editGeoUrl, which checks the text before it changes the shared
 * configuration patch. A download passes through GeoResourceSync, whose busy flag admits one run
 * at a time per object.
 */
#include "core/GeoData.h"

#include "base/AppPaths.h"
#include "base/Format.h"
#include "core/CoreController.h"
#include "l10n/AppLocalizations.h"
#include "state/Providers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace tv::core {

const QList<GeoResource> &geoResources()
{
    static const QList<GeoResource> rows {
        { QStringLiteral("GEOIP"), QStringLiteral("geoip"), QStringLiteral("GEOIP.dat") },
        { QStringLiteral("GEOSITE"), QStringLiteral("geosite"), QStringLiteral("GEOSITE.dat") },
        { QStringLiteral("MMDB"), QStringLiteral("mmdb"), QStringLiteral("GEOIP.metadb") },
        { QStringLiteral("ASN"), QStringLiteral("asn"), QStringLiteral("ASN.mmdb") },
    };
    return rows;
}

std::optional<QString> geoUrlOf(const config::GeoXUrl &urls, const QString &key)
{
    const Json json = urls.toJson();
    const std::string k = key.toStdString();
    if (!json.is_object() || !json.contains(k) || !json.at(k).is_string())
        return std::nullopt;
    return QString::fromStdString(json.at(k).get<std::string>());
}

config::GeoXUrl withGeoUrl(const config::GeoXUrl &urls, const QString &key, const QString &url)
{
    Json json = urls.toJson();
    const std::string k = key.toStdString();
    // Checked first, because the assignment below would add a missing key as a new member.
    if (!json.contains(k))
        return urls;
    json[k] = url.toStdString();
    return config::GeoXUrl::fromJson(json);
}

std::optional<FileInfo> getGeoFileInfo(const QString &fileName, const QString &homeDir)
{
    const QString dir = homeDir.isEmpty() ? AppPaths::instance().getHomeDirPath() : homeDir;
    const QFileInfo file(QDir(dir).filePath(fileName));
    if (!file.exists() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    FileInfo info;
    info.size = file.size();
    info.lastModified = file.lastModified();
    return info;
}

QString formatFileAge(const QDateTime &time, const QDateTime &now)
{
    const auto &texts = l10n::AppLocalizations::current();
    // msecsTo compares instants, so a local file time and a UTC "now" can be mixed.
    const qint64 ms = time.msecsTo(now);
    // Whole units, rounded toward zero: a time in the future gives none.
    const qint64 days = ms / (24LL * 3600 * 1000);
    // 364 days still count as 12 months (364 / 30), 365 days as 1 year, and 29 days stay days.
    if (days > 364)
        return texts.yearsAgo(days / 365);
    if (days >= 30)
        return texts.monthsAgo(days / 30);
    if (days >= 1)
        return texts.daysAgo(days);
    const qint64 hours = ms / (3600LL * 1000);
    if (hours >= 1)
        return texts.hoursAgo(hours);
    const qint64 minutes = ms / (60LL * 1000);
    if (minutes < 1)
        return texts.justNow();
    return texts.minutesAgo(minutes);
}

QString formatGeoFileInfo(const FileInfo &info, const QDateTime &now)
{
    return formatTrafficShow(double(info.size)).text() + QStringLiteral("  ·  ") + formatFileAge(info.lastModified, now);
}

bool isUrl(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(https?|ftp)://\\S"));
    return pattern.match(text).hasMatch();
}

bool geoUrlResetOffered(const std::optional<QString> &defaultUrl, const QString &fieldText)
{
    return defaultUrl.has_value() && fieldText != *defaultUrl;
}

std::optional<QString> geoUrlSubmitted(const QString &fieldText)
{
    if (fieldText.isEmpty())
        return std::nullopt;
    return fieldText;
}

GeoUrlEdit editGeoUrl(state::ProviderContainer &container, const GeoResource &resource, const QString &currentUrl,
                      const std::optional<QString> &text)
{
    // Equality is tested before validity, so submitting the present address unchanged is never
    // reported as invalid.
    if (!text || *text == currentUrl)
        return GeoUrlEdit::unchanged;
    if (!isUrl(*text))
        return GeoUrlEdit::invalid;
    const QString key = resource.key;
    const QString url = *text;
    // The new value is built from the patch as it stands at the update, so its other fields are
    // carried over.
    container.update(state::patchClashConfigProvider, [&](const config::ClashConfig &patch) {
        config::ClashConfig next = patch;
        next.geoXUrl = withGeoUrl(patch.geoXUrl, key, url);
        return next;
    });
    return GeoUrlEdit::updated;
}

GeoResourceSync::GeoResourceSync(GeoResource resource, CoreController &controller, QObject *parent)
    : QObject(parent)
    , m_resource(std::move(resource))
    , m_controller(controller)
{
}

void GeoResourceSync::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    // Stored before the signal, so a slot that calls busy() sees the new state.
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

QCoro::Task<void> GeoResourceSync::sync()
{
    if (m_busy)
        co_return;
    // Set before the first suspension, so a second call made while the core works returns at the
    // check above.
    setBusy(true);
    UpdateGeoDataParams params;
    params.geoType = m_resource.label;
    params.geoName = m_resource.fileName;
    Result<QString> answer;
    try {
        answer = co_await m_controller.updateGeoData(params);
    } catch (...) {
        // Without this reset an exception would leave the row busy and each later sync would
        // return at once.
        setBusy(false);
        throw;
    }
    // Cleared before the failure is thrown, so the caller handles the error with the row idle
    // again.
    setBusy(false);
    if (answer.isError())
        throw std::runtime_error(answer.message.toStdString());
}

} // namespace tv::core

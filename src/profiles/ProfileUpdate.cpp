/*
 * Fetches a profile from its URL and turns the reply into a stored profile. The status is checked
 * first, then the two headers supply a fallback label and the traffic figures, and the body goes
 * to saveProfileFile last, so a bad reply throws before anything is stored. updateListedProfile
 * wraps this for a profile in the list: it puts the result into the list, triggers a re-apply when
 * that profile is current, and clears the updating flag on success and on failure. The parsers at
 * the top work on header text alone and share no state.
 */
#include "profiles/ProfileUpdate.h"

#include "core/HttpService.h"
#include "l10n/AppLocalizations.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "state/Providers.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <limits>

namespace tv::profiles {

namespace {

// An optional sign and decimal digits (blanks around them allowed); none for
// anything else, including a number too large for 64 bits.
std::optional<qint64> parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    // Empty text and a lone sign end here.
    if (i == t.size())
        return std::nullopt;
    // Checked by hand so that "12.5", "1e3" and "+ 5" give none; toLongLong then only has to
    // detect overflow.
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t[j] < u'0' || t[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The parameters of a header value in the header-parameter syntax:
// "type; name=token; name=\"quoted \\\" string\"". Names in lower case; a
// parameter without "=" has an empty value.
QHash<QString, QString> headerParameters(const QString &value)
{
    // Scans once from the first ";", with `i` moving forward only. For "attachment;
    // filename=\"a;b.yaml\"" the result is filename -> "a;b.yaml": the ";" inside the quotes does
    // not end the parameter. When a name occurs twice, the later value replaces the earlier one.
    QHash<QString, QString> out;
    qsizetype i = value.indexOf(u';');
    if (i < 0)
        return out;
    ++i;
    const qsizetype n = value.size();
    while (i < n) {
        while (i < n && value[i].isSpace())
            ++i;
        qsizetype start = i;
        while (i < n && value[i] != u'=' && value[i] != u';')
            ++i;
        const QString name = value.mid(start, i - start).trimmed().toLower();
        QString parameter;
        if (i < n && value[i] == u'=') {
            ++i;
            while (i < n && value[i].isSpace())
                ++i;
            if (i < n && value[i] == u'"') {
                ++i;
                while (i < n && value[i] != u'"') {
                    // A backslash makes the next character literal, so an escaped quote does not
                    // close the string. A backslash as the very last character is kept as it is.
                    if (value[i] == u'\\' && i + 1 < n)
                        ++i;
                    parameter += value[i];
                    ++i;
                }
                if (i < n)
                    ++i; // the closing quote
                // Whatever stands between the closing quote and the next ";" is dropped.
                while (i < n && value[i] != u';')
                    ++i;
            } else {
                start = i;
                // An unquoted value runs to the next ";" and may itself contain "=", since only
                // the first one separates name from value.
                while (i < n && value[i] != u';')
                    ++i;
                parameter = value.mid(start, i - start).trimmed();
            }
        }
        if (i < n && value[i] == u';')
            ++i;
        if (!name.isEmpty())
            out.insert(name, parameter);
    }
    return out;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

QString percentDecodeUtf8(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            // The whole run up to the next escape at once: a character
            // outside the BMP is two UTF-16 units that only encode together.
            qsizetype end = text.indexOf(u'%', i);
            if (end < 0)
                end = text.size();
            bytes += QStringView(text).sliced(i, end - i).toUtf8();
            i = end - 1;
            continue;
        }
        // A missing digit counts as -1 just like a wrong one, so "%4" at the end of the text is
        // refused without reading past it.
        const int high = i + 1 < text.size() ? hexValue(text[i + 1].unicode()) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2].unicode()) : -1;
        if (high < 0 || low < 0)
            throw ProfileError(QStringLiteral("Illegal percent encoding in the file name: ") + text);
        // One escape is one byte, not one character: "%C3%A9" adds the bytes 0xC3 and 0xA9, which
        // become a single "é" when decoded. That is why decoding waits until all the bytes are
        // collected.
        bytes += char(high * 16 + low);
        i += 2;
    }
    // With the Stateless flag a sequence cut off at the end counts as an error instead of being
    // held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw ProfileError(QStringLiteral("The file name is not UTF-8: ") + text);
    return decoded;
}

// A file name as a label: one line of printable text. Control characters
// (NUL, line feeds, escapes) and line or paragraph separators are dropped.
QString labelText(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // The loop sees UTF-16 units. The halves of a surrogate pair have a category of their own,
        // so characters outside the BMP pass through whole.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        out += c;
    }
    return out;
}

// A profile is YAML text: UTF-8 without NUL bytes.
bool isText(const QByteArray &body)
{
    // YAML text has no use for a NUL byte, so a single one marks the body as binary.
    if (body.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(body);
    return !decoder.hasError();
}

QCoro::Task<core::HttpReply> serviceDownload(QUrl url)
{
    return core::HttpService::instance().getFileResponseForUrl(std::move(url));
}

} // namespace

config::SubscriptionInfo parseSubscriptionUserInfo(const std::optional<QString> &value)
{
    config::SubscriptionInfo info;
    if (!value)
        return info;
    // "upload=10; download=abc; total=100" gives 10, 0, 100 and, as expire is absent, 0: an
    // unreadable figure is stored as none and ends up like a missing one. Names must match
    // exactly, in lower case. A repeated name takes its last value, even when that one is
    // unreadable.
    QHash<QString, std::optional<qint64>> figures;
    for (const QString &rawPiece : value->split(u';')) {
        const QString piece = rawPiece.trimmed();
        const QStringList parts = piece.split(u'=');
        // A piece without "=" (the empty one after a trailing ";") means nothing.
        if (parts.size() < 2)
            continue;
        figures.insert(parts.at(0), parseInteger(parts.at(1)));
    }
    info.upload = figures.value(QStringLiteral("upload")).value_or(0);
    info.download = figures.value(QStringLiteral("download")).value_or(0);
    info.total = figures.value(QStringLiteral("total")).value_or(0);
    info.expire = figures.value(QStringLiteral("expire")).value_or(0);
    return info;
}

std::optional<QString> parseContentDispositionFileName(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QHash<QString, QString> parameters = headerParameters(*value);
    // The extended form wins over the plain "filename" when both are present.
    // "UTF-8''my%20list.yaml" splits into the character set, which is not looked at, and the
    // encoded name, giving "my list.yaml". A value without two adjacent quotes falls through to
    // the plain form. A malformed escape throws instead of falling back.
    if (const auto it = parameters.constFind(QStringLiteral("filename*")); it != parameters.cend()) {
        const QStringList parts = it->split(QStringLiteral("''"));
        if (parts.size() >= 2)
            return labelText(percentDecodeUtf8(parts.at(1)));
    }
    if (const auto it = parameters.constFind(QStringLiteral("filename")); it != parameters.cend())
        return labelText(*it);
    return std::nullopt;
}

std::optional<QString> singleHeaderValue(const core::HttpReply &reply, const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    std::optional<QByteArray> found;
    bool repeated = false;
    for (const auto &[key, value] : reply.headers) {
        // The header names in the reply are expected in lower case; only the name asked for is
        // converted.
        if (key != lower)
            continue;
        repeated = repeated || found.has_value();
        found = value;
    }
    if (!found)
        return std::nullopt;
    // HTTP allows repeated header lines to be joined into one with commas, so a comma outside
    // quotes counts as a second value. The value "attachment; filename=\"a,b.yaml\"" passes, while
    // the same name without quotes throws.
    if (!repeated) {
        bool quoted = false;
        for (qsizetype i = 0; i < found->size(); ++i) {
            const char c = found->at(i);
            if (quoted && c == '\\') {
                // Skips the escaped character, so that an escaped quote does not end the quoted
                // part.
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                repeated = true;
                break;
            }
        }
    }
    if (repeated) {
        const QString text = QStringLiteral("More than one value for the header ") + QString::fromLatin1(lower);
        throw core::HttpError(HttpErrorKind::unknown, text, text);
    }
    return QString::fromUtf8(*found);
}

QCoro::Task<config::Profile> updateProfileFromUrl(core::CoreController &core, config::Profile profile, Downloader download)
{
    // An empty `download` means the application's HTTP service; a caller can pass its own function
    // instead.
    if (!download)
        download = serviceDownload;
    core::HttpReply reply;
    const QUrl url(profile.url);
    reply = co_await download(url);
    if (reply.status < 200 || reply.status > 299) {
        // A redirect left unfollowed or "not modified" carries no profile.
        const QString text = l10n::AppLocalizations::current().networkException();
        throw core::HttpError(HttpErrorKind::badResponse, QStringLiteral("status %1").arg(reply.status), text, reply);
    }
    const std::optional<QString> disposition = singleHeaderValue(reply, "content-disposition");
    const std::optional<QString> info = singleHeaderValue(reply, "subscription-userinfo");

    const std::optional<QString> fileName = parseContentDispositionFileName(disposition);
    // The order of choice is the profile's own label, the file name from the server, then the id.
    // The id is never blank, so the label cannot end up blank: profile 42 without a label or file
    // name is called "42".
    QStringList fallbacks;
    if (fileName)
        fallbacks.append(*fileName);
    fallbacks.append(QString::number(profile.id));
    profile.label = firstNonBlank(profile.label, fallbacks);
    profile.subscriptionInfo = parseSubscriptionUserInfo(info);

    // Comes before the save, so a body refused here never reaches the core and the former file
    // stays as it was.
    if (!isText(reply.raw))
        throw ProfileError(QStringLiteral("The download is not a text profile (binary data refused)"));
    config::Profile saved;
    // Both the profile and the body are moved away here; neither may be used after this line.
    saved = co_await saveProfileFile(core, std::move(profile), std::move(reply.raw));
    co_return saved;
}

QCoro::Task<std::optional<config::Profile>> checkAndUpdateProfile(core::CoreController &core, config::Profile profile,
                                                                  Downloader download)
{
    // The path is asked for without creating the file; with creation on, the file would exist by
    // the time of the test and no download would ever start. A profile without a URL has nothing
    // to fetch, so it also gives none.
    if (QFileInfo::exists(getProfileFile(profile, false)) || profile.url.isEmpty())
        co_return std::nullopt;
    config::Profile updated;
    updated = co_await updateProfileFromUrl(core, std::move(profile), std::move(download));
    co_return updated;
}

QCoro::Task<> updateListedProfile(state::ProviderContainer &container, ProfilesNotifier &notifier, core::CoreController &core,
                                  config::Profile profile, std::function<void()> applyProfileDebounce, Downloader download)
{
    // The key and the id are taken before the profile is moved into the download, because the
    // steps after it still need both.
    const QString key = profileUpdatingKey(profile);
    const qint64 id = profile.id;
    try {
        config::Profile updated;
        updated = co_await updateProfileFromUrl(core, std::move(profile), std::move(download));
        notifier.setProfile(updated);
        // The current profile is read after the download, so a switch made in the meantime counts:
        // the configuration is applied again only if this profile is current now.
        if (container.read(state::currentProfileIdProvider) == std::optional<qint64>(id) && applyProfileDebounce)
            applyProfileDebounce();
    } catch (...) {
        // The flag has to be cleared before the error goes on to the caller, otherwise the profile
        // would keep showing as updating.
        container.set(state::isUpdatingProvider(key), false);
        throw;
    }
    container.set(state::isUpdatingProvider(key), false);
}

// Depends on the id alone, so a changed label or URL does not lose the flag: profile 7 gives
// "profile_7". Code that sets or reads the flag must use the same key.
QString profileUpdatingKey(const config::Profile &profile)
{
    return QStringLiteral("profile_") + QString::number(profile.id);
}

} // namespace tv::profiles

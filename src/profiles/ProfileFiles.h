#pragma once

// A profile's content (the YAML a subscription delivers) in its stored form:
// one file per profile, scrambled byte by byte with the profile file key, no
// header, as long as the content. The application never parses the content
// itself: the core checks it before it is stored and reads it back into a
// document whenever the application needs the configuration. The core is
// handed a plain-text scratch copy in the private scratch folder, removed
// again on every path.
//
// GUI thread; the file work of large contents runs on a worker thread.

#include "base/Json.h"
#include "config/Profile.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <stdexcept>

namespace tv::core {
class CoreController;
}

namespace tv::profiles {

// A failure of the profile operations; what() is the text shown or logged.
class ProfileError : public std::runtime_error
{
public:
    explicit ProfileError(const QString &text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
};

// Byte i XOR key byte (i modulo the key's length); the same call scrambles
// and unscrambles. An empty key leaves the bytes as they are.
void scrambleInPlace(char *data, qsizetype size, const QByteArray &key);
QByteArray scrambleProfileData(const QByteArray &bytes, const QByteArray &key);
// With profileFileKey().
QByteArray scrambleProfileData(const QByteArray &bytes);

// Creates the file (and its missing parent directories) when it does not
// exist, then makes the bytes its whole content. The content is written aside
// and renamed over the file, so a reader never sees half of it. Throws
// ProfileError.
void writeBytesEnsuringExists(const QString &path, const QByteArray &bytes);

// The profile's file (getProfilePath), created empty with its directories
// when `create` is set and it is missing.
QString getProfileFile(const config::Profile &profile, bool create = true);

// Stores `bytes` as the profile's content once the core has accepted them:
// answers a copy of the profile whose lastUpdateDate is now. A refusal, or a
// check the core does not answer, throws ProfileError with the reason and
// leaves the former file as it was. Neither the list nor the table changes.
QCoro::Task<config::Profile> saveProfileFile(core::CoreController &core, config::Profile profile, QByteArray bytes);

// The stored configuration of the profile read back through the core, with
// the core's "rule" under "rules" (null when the core gave none). Throws
// ProfileError: "Profile file not found", or the core's message.
QCoro::Task<Json> getProfileConfig(core::CoreController &core, qint64 id);

// Deletes the stored file and asks the core to delete the providers
// directory; the core's answer is not looked at.
QCoro::Task<> deleteProfileFiles(core::CoreController &core, qint64 id);

} // namespace tv::profiles

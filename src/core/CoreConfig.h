#pragma once

// The core's configuration document and its file "config.yaml".
//
// buildCoreConfig writes the application's settings over the profile's own
// configuration: keys the profile has keep their place, new keys go to the
// end, and "rules" is always last. writeCoreConfigFile turns the document into
// YAML, scrambles it (ConfigScramble.h) and writes it into the home directory,
// where only the core reads it after "setupConfig".
//
// Both steps are heavy for large subscriptions (thousands of nodes and rules)
// and run on worker threads; the functions without "InBackground" are the
// plain, thread-safe computations.

#include "base/Json.h"
#include "config/ClashConfig.h"
#include "config/Rule.h"
#include "core/CampusHosts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <stdexcept>

namespace tv::core {

// The input of buildCoreConfig, prepared by generateCoreConfig.
struct MakeRealProfileState
{
    QString profilesPath; // getProfilesDirPath()
    qint64 profileId = 0;
    Json rawConfig = Json::object(); // the profile's configuration after script and landing proxy
    config::ClashConfig realPatchConfig; // the patch with the TUN section the core really gets
    bool overrideDns = false; // the patch's DNS section even over an enabled one of the profile
    bool appendSystemDns = false; // "system://" among the name servers
    QList<config::Rule> addedRules; // empty in script mode
    QString defaultUA; // when the patch has no global user agent
};

// A profile value of the wrong shape ("rules" that is not a list, "tun" that
// is not an object, ...). The message names the key.
class CoreConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The directory "profiles" and the file "config.yaml" of the home directory.
QString getProfilesDirPath();
QString getCoreConfigPath();

// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
QString md5Hex(const QString &text);

// profiles/providers/<id>/<kind>/<md5 of url>, kind "proxies" or "rules".
QString providerFilePath(const QString &profilesPath, qint64 profileId, const QString &kind, const QString &url);

// The campus hosts value read for the document; an unreadable one is empty.
CampusHostMap unscrambleCampusHostsForConfig(const QString &value);

// The document; throws CoreConfigError. Takes its input by value: the profile's
// configuration is moved into the document rather than copied.
Json buildCoreConfig(MakeRealProfileState state);
// The same on a worker thread; the error arrives here.
QCoro::Task<Json> buildCoreConfigInBackground(MakeRealProfileState state);

// The file's text: YAML, then scrambled. Throws YamlWriteError.
std::string coreConfigFileText(const Json &document);

// Creates the file and any missing directories, then replaces its content.
// Written aside and renamed, so the core never finds half a file. Throws
// std::runtime_error with the reason.
void writeFileEnsuringExists(const QString &path, std::string_view text);

// The file's text (coreConfigFileText) written at `path` as it is produced:
// the YAML and the scrambled text never sit in memory whole. Throws
// YamlWriteError or std::runtime_error; a failed write leaves the old file.
void writeCoreConfigFileNow(const Json &document, const QString &path);

// writeCoreConfigFileNow on a worker thread; `path` defaults to
// getCoreConfigPath(). Raises the failure.
QCoro::Task<> writeCoreConfigFile(Json document, QString path = {});

} // namespace tv::core

#pragma once

// The one-time migration of stored data, run by start-up before any setting
// is used.
//
// Data version 1 is the current form and is only decoded. Version 0 is the
// form of older installations, where profiles, scripts and rules lived inside
// the settings document under text ids; it is converted once, in a background
// worker, into numeric ids, database rows, one script file per script and the
// profile files copied under their new ids. The rows and the converted
// document are then stored by the completion step (MigrationSink), which the
// database layer implements, and the data version becomes 1.
//
// Old ids are texts from the stored document. Only new, numeric ids name the
// files that are written; an old profile id names the file that is copied
// only when it is a plain decimal number, so no stored text ever becomes part
// of a path.

#include "base/Json.h"
#include "base/Record.h"
#include "config/Config.h"
#include "config/Profile.h"
#include "config/Rule.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tv::config {

class Preferences;

// The result of a conversion, handed to the completion step.
struct MigrationData : Record<MigrationData>
{
    std::optional<Json> configMap; // the settings document in its current form
    QList<Rule> rules; // global rules first, then the added rules profile by profile
    QList<Script> scripts;
    QList<Profile> profiles;
    QList<ProfileRuleLink> links; // global links first, then per profile added, then disabled

    static constexpr const char *typeName = "MigrationData";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&MigrationData::configMap, "configMap"), field(&MigrationData::rules, "rules"),
            field(&MigrationData::scripts, "scripts"),     field(&MigrationData::profiles, "profiles"),
            field(&MigrationData::links, "links"),
        };
    }
};

// Stored data of the current version that cannot be read; start-up shows the
// text and offers the reset.
class LocalDataDamagedError : public std::runtime_error
{
public:
    LocalDataDamagedError();
    static QString message();
};

// The completion step: stores what a migration produced and gives the Config
// that start-up runs with. The database layer implements it (writing the rows
// in one unit before the document is saved, so that a failed write leaves the
// old document and the next start migrates again).
class MigrationSink
{
public:
    virtual ~MigrationSink() = default;
    virtual QCoro::Task<Config> applyMigrationData(MigrationData data) = 0;
};

class Migration
{
public:
    static constexpr int currentVersion = 1;

    // `homeDirectory` gives the application's support directory, asked only
    // when version-0 data is converted.
    Migration(Preferences &preferences, std::function<QString()> homeDirectory);

    // On the process-wide Preferences and AppPaths' support directory.
    static Migration &instance();

    // Turns the stored "config" document (as Preferences::getConfigMap gave
    // it) into the start-up Config; converts and stores version-0 data once.
    // Throws LocalDataDamagedError for an unreadable version-1 document; any
    // error of a conversion or of the sink is raised unchanged, and then the
    // stored version and documents stay as they were.
    QCoro::Task<Config> migrateIfNeeded(std::optional<Json> stored, MigrationSink &sink);

    // migrateLegacyData on a worker thread, the result delivered back to the
    // caller's thread; errors are raised there unchanged.
    QCoro::Task<MigrationData> migrateLegacyDataInBackground(Json document);

    // The conversion itself: changes its own copy of the document and writes
    // the script files and profile copies under `homeDirectory`. Runs on any
    // thread; it draws new ids from a generator of its own.
    static MigrationData migrateLegacyData(Json document, const QString &homeDirectory);

private:
    Preferences &m_preferences;
    std::function<QString()> m_homeDirectory;
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::MigrationData);

#pragma once

// The completion step of the settings migration: the converted profiles,
// scripts, rules and links go into the database as one unit, then the
// converted settings document is saved.

#include "config/Migration.h"
#include "profiles/AppDatabase.h"

namespace tv::config {
class Preferences;
}

namespace tv::profiles {

// Writes the four lists in one batch: each profile by id with its own order
// (rows of other ids stay), then the scripts, rules and links so that those
// tables hold exactly the given ones. With all four lists empty nothing is
// written and no batch is opened.
QFuture<void> writeMigrationDataToDatabase(AppDatabase &database, const QList<config::Profile> &profiles,
                                           const QList<config::Script> &scripts, const QList<config::Rule> &rules,
                                           const QList<config::ProfileRuleLink> &links);

class DatabaseMigrationSink : public config::MigrationSink
{
public:
    DatabaseMigrationSink(AppDatabase &database, config::Preferences &preferences);

    // Builds the Config from the data's document (a decoding error is raised
    // before anything is written), writes the rows, and only after they are
    // stored saves the Config; errors of either write are raised.
    QCoro::Task<config::Config> applyMigrationData(config::MigrationData data) override;

private:
    AppDatabase &m_database;
    config::Preferences &m_preferences;
};

} // namespace tv::profiles

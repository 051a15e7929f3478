#pragma once

// The user's overwrite scripts: the list state (scriptsProvider), one row per
// script in the table "scripts", and one UTF-8 file per script holding its
// text ("<id>.js" in the scripts directory). The record carries only the id,
// the label and the time of the last save; the text is read when needed.
//
// GUI thread (the provider container's).

#include "config/Profile.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::profiles {

class ScriptsDao;

// The text of a new script.
QString defaultScriptText();

// A new record (id from IdGenerator.nextId, lastUpdateTime now); nothing is stored.
config::Script createScript(const QString &label);

// Writes the text as the script's whole file (created with its directory when
// missing) and answers the record with lastUpdateTime now. Throws ProfileError.
QCoro::Task<config::Script> saveScriptContent(config::Script script, QString text);
// The file's text, none when there is no file. Throws ProfileError when it
// exists but cannot be read.
QCoro::Task<std::optional<QString>> readScriptContent(config::Script script);
// Deletes the file of that id; a missing file is no error. Throws ProfileError.
QCoro::Task<> deleteScriptFile(qint64 id);

class ScriptsNotifier
{
public:
    ScriptsNotifier(state::ProviderContainer &container, ScriptsDao &dao);

    // The loaded list; empty while loading or after a failed load.
    QList<config::Script> value() const;
    // Replaces the state with that list, as loaded.
    void setValue(const QList<config::Script> &scripts);
    // In place of the script with its id, else appended; the row is stored.
    void setScript(const config::Script &script);
    // Removes the script of that id and its row; an unknown id changes nothing.
    // The file stays (deleteScriptFile).
    void deleteScript(qint64 id);
    // A script has exactly this label (case and blanks count).
    bool isLabelTaken(const QString &label) const;

private:
    state::ProviderContainer &m_container;
    ScriptsDao &m_dao;
};

} // namespace tv::profiles

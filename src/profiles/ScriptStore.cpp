/*
 * Keeps a script in two places: its text in a file named after its id, and its label and time in
 * the provider's list and the database. The free functions handle the file, while ScriptsNotifier
 * changes the list and then passes the same change to ScriptsDao. Saving a text therefore takes
 * two steps: saveScriptContent, then setScript with the script it returns.
 */
#include "profiles/ScriptStore.h"

#include "base/Ids.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ScriptsDao.h"
#include "state/Providers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace tv::profiles {

QString defaultScriptText()
{
    return QStringLiteral("const main = (config) => {\n  return config;\n}");
}

// Neither a file nor a list entry is made here; the script exists just in the returned value.
config::Script createScript(const QString &label)
{
    config::Script script;
    script.id = IdGenerator::instance().nextId();
    script.label = label;
    script.lastUpdateTime = QDateTime::currentDateTime();
    return script;
}

QCoro::Task<config::Script> saveScriptContent(config::Script script, QString text)
{
    // The file is written before the time is set, so a failed write throws without giving back a
    // newer time.
    writeBytesEnsuringExists(getScriptPath(QString::number(script.id)), text.toUtf8());
    script.lastUpdateTime = QDateTime::currentDateTime();
    co_return script;
}

QCoro::Task<std::optional<QString>> readScriptContent(config::Script script)
{
    QFile file(getScriptPath(QString::number(script.id)));
    // A missing file answers none, whereas an empty file answers an empty text.
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw ProfileError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<> deleteScriptFile(qint64 id)
{
    const QString path = getScriptPath(QString::number(id));
    QFile file(path);
    // A file that is already gone counts as deleted, so a repeated call succeeds.
    if (QFileInfo(path).exists() && !file.remove())
        throw ProfileError(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()));
    co_return;
}

ScriptsNotifier::ScriptsNotifier(state::ProviderContainer &container, ScriptsDao &dao)
    : m_container(container)
    , m_dao(dao)
{
}

QList<config::Script> ScriptsNotifier::value() const
{
    // A provider without a value reads as an empty list.
    return m_container.read(state::scriptsProvider).valueOrNone().value_or(QList<config::Script> {});
}

void ScriptsNotifier::setValue(const QList<config::Script> &scripts)
{
    m_container.set(state::scriptsProvider, state::AsyncValue<QList<config::Script>>::data(scripts));
}

void ScriptsNotifier::setScript(const config::Script &script)
{
    QList<config::Script> list = value();
    // A known id is replaced in place and keeps its position; a new one goes to the end. The list
    // is set before the row is written, so its watchers do not wait for the database.
    const auto it = std::find_if(list.begin(), list.end(), [&](const config::Script &s) { return s.id == script.id; });
    if (it != list.end())
        *it = script;
    else
        list.append(script);
    setValue(list);
    m_dao.upsert(script);
}

void ScriptsNotifier::deleteScript(qint64 id)
{
    QList<config::Script> list = value();
    const auto it = std::find_if(list.begin(), list.end(), [&](const config::Script &s) { return s.id == id; });
    // An unknown id leaves the list and the database untouched.
    if (it == list.end())
        return;
    list.erase(it);
    setValue(list);
    m_dao.deleteById(id);
}

bool ScriptsNotifier::isLabelTaken(const QString &label) const
{
    const QList<config::Script> list = value();
    // The comparison is exact, so "Test" and "test" are different labels. A script being renamed
    // also matches its own present label.
    return std::any_of(list.cbegin(), list.cend(), [&](const config::Script &s) { return s.label == label; });
}

} // namespace tv::profiles

/*
 * Turns the settings of an older installation into the present form and hands the result to a sink
 * that applies it. migrateIfNeeded checks the data version and either decodes the document at once
 * or passes it to the sink, converting it first when it is old. The conversion runs on a worker
 * thread: it renames sections of the JSON document, collects scripts, rules and profiles, and
 * writes their files under new ids. One IdMap carries the ids through the steps, so scripts and
 * rules must come before the profiles that refer to them.
 */
#include "config/Migration.h"

#include "base/AppPaths.h"
#include "base/Ids.h"
#include "config/Preferences.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

Q_LOGGING_CATEGORY(lcMigration, "tv.config.migration")

namespace tv::config {

namespace {

// Shared by the exception's what() and by message(), so both give the same text.
const char damagedText[] = "Local data is damaged. A reset is required to fix this issue.";

// The value under `key`, or null when the key is missing or holds null.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into `object`: use it only while that object lives and the entry is not replaced.
    return &*it;
}

// Returns a copy, with an explicit null for a missing key, so the result can be assigned under a
// new key of the same object.
Json valueOrNull(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    return v ? *v : Json(nullptr);
}

// Hands back its own argument, so a check can wrap an expression in place; the referenced value
// must outlive the result.
const Json &requireObject(const Json &value, const std::string &path)
{
    if (!value.is_object())
        throw DecodeError("expected object, got " + jsonTypeName(value), path);
    return value;
}

// A list under `key`; an absent list is empty, anything else but a list fails.
Json listAt(const Json &object, const char *key, const std::string &path)
{
    const Json *v = member(object, key);
    if (!v)
        return Json::array();
    if (!v->is_array())
        throw DecodeError("expected array, got " + jsonTypeName(*v), path);
    return *v;
}

QString requireText(const Json &value, const std::string &path)
{
    if (!value.is_string())
        throw DecodeError("expected string, got " + jsonTypeName(value), path);
    return fromStd(value.get<std::string>());
}

// Ids of older data that may name a file: a plain decimal number, nothing
// that could climb out of the directory or name another file.
bool isPlainInteger(const QString &id)
{
    if (id.isEmpty() || id.size() > 19)
        return false;
    // Compares with '0' to '9' because QChar::isDigit() also accepts digits of other scripts. "12"
    // passes; "-5" and "../12" do not.
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void writeWholeFile(const QString &path, const QByteArray &content)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error("cannot create the directory " + info.absolutePath().toStdString());
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// The conversion's shared map from old text ids to new numeric ids.
class IdMap
{
public:
    // Gives the same number for the same text throughout one conversion, whether it names a
    // script, a rule or a profile. References resolve only because of this.
    qint64 idFor(const QString &oldId)
    {
        const auto it = m_ids.constFind(oldId);
        if (it != m_ids.cend())
            return *it;
        const qint64 id = m_generator.nextId();
        m_ids.insert(oldId, id);
        return id;
    }

    // Looks up without creating an id, so a reference to something not converted yet, or skipped,
    // gives none.
    std::optional<qint64> existing(const QString &oldId) const
    {
        const auto it = m_ids.constFind(oldId);
        if (it == m_ids.cend())
            return std::nullopt;
        return *it;
    }

private:
    IdGenerator m_generator; // the worker's own: a generator serves one thread
    QHash<QString, qint64> m_ids;
};

// Works in two steps: the top-level "accessControl" first moves into "vpnProps", then the nested
// value is copied to "accessControlProps". The second step also serves documents that already had
// it nested. Nothing moves when "vpnProps" is missing or null.
void migrateAccessControl(Json &d)
{
    if (const Json *found = member(d, "accessControl")) {
        // A copy, because the on/off flag, kept beside the section in the old layout, has to be
        // merged into it.
        Json a = requireObject(*found, "accessControl");
        a["enable"] = valueOrNull(d, "isAccessControl");
        if (member(d, "vpnProps")) {
            requireObject(d["vpnProps"], "vpnProps");
            d["vpnProps"]["accessControl"] = a;
        }
    }
    if (member(d, "vpnProps")) {
        Json &vpn = d["vpnProps"];
        requireObject(vpn, "vpnProps");
        vpn["accessControlProps"] = valueOrNull(vpn, "accessControl");
    }
}

void migrateAppSetting(Json &d)
{
    Json settings = Json::object();
    if (const Json *found = member(d, "appSetting"))
        settings = requireObject(*found, "appSetting");
    // The setting changed its name as well as its section; a missing one becomes null, which
    // decodes to the default.
    settings["restoreStrategy"] = valueOrNull(settings, "recoveryStrategy");
    d["appSettingProps"] = settings;
}

QList<Script> migrateScripts(const Json &d, IdMap &ids, const QString &home)
{
    Json list = listAt(d, "scripts", "scripts");
    // A missing or empty top-level list falls back to the list inside "scriptProps".
    if (list.empty()) {
        if (const Json *props = member(d, "scriptProps"))
            list = listAt(requireObject(*props, "scriptProps"), "scripts", "scriptProps.scripts");
    }
    QList<Script> scripts;
    const QDateTime now = QDateTime::currentDateTime();
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string path = "scripts[" + std::to_string(i) + "]";
        const Json &item = requireObject(list[i], path);
        const Json *id = member(item, "id");
        const Json *content = member(item, "content");
        const Json *label = member(item, "label");
        // Skipped before idFor() is called, so a profile that refers to such an entry finds no id
        // and ends up without a script.
        if (!id || !content || !label)
            continue;
        const QString oldId = requireText(*id, path + ".id");
        const QString text = requireText(*content, path + ".content");
        const QString name = requireText(*label, path + ".label");
        Script script;
        script.id = ids.idFor(oldId);
        script.label = name;
        script.lastUpdateTime = now;
        writeWholeFile(QDir(home).filePath(QStringLiteral("scripts/%1.js").arg(script.id)), text.toUtf8());
        scripts.append(script);
    }
    return scripts;
}

// Takes the item by value to replace its text id by the number that Rule expects. A missing id
// reads as null and fails the conversion, whereas scripts and profiles without an id are skipped.
Rule decodeRule(Json item, IdMap &ids, const std::string &path)
{
    requireObject(item, path);
    const QString oldId = requireText(valueOrNull(item, "id"), path + ".id");
    item["id"] = ids.idFor(oldId);
    try {
        return Rule::fromJson(item);
    } catch (const DecodeError &e) {
        // Adds the position in the document, such as "rules[2]", to the path of the error.
        throw e.within(path);
    }
}

// Copies the old profile file under the new id; an empty file when there is
// none to copy.
void copyProfileFile(const QString &home, const QString &oldId, qint64 newId)
{
    const QDir profilesDir(QDir(home).filePath(QStringLiteral("profiles")));
    QByteArray content;
    // The old id becomes part of a path, so it is checked before any file name is built from it.
    if (isPlainInteger(oldId)) {
        QFile old(profilesDir.filePath(oldId + QStringLiteral(".yaml")));
        if (old.exists()) {
            if (!old.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read " + old.fileName().toStdString() + ": " + old.errorString().toStdString());
            content = old.readAll();
        }
    } else {
        qCWarning(lcMigration) << "Profile id" << oldId
                               << "of the older data is not a plain number; its file is not looked for and profile" << newId
                               << "starts with an empty file";
    }
    // Reached in every case that does not throw, so each converted profile gets a file. With old
    // id "12" and new id 345, profiles/12.yaml is copied to profiles/345.yaml and the old file
    // stays.
    writeWholeFile(profilesDir.filePath(QStringLiteral("%1.yaml").arg(newId)), content);
}

// What the worker hands back: the data, or the error it met, so that the
// caller sees the very exception the conversion raised.
struct LegacyOutcome
{
    MigrationData data;
    // Null on success; when it is set, `data` holds nothing but defaults.
    std::exception_ptr error;
};

// Built outside the coroutine: GCC 12 mishandles a closure with init-captures
// made inside a coroutine body (the copied document came out corrupted).
QFuture<LegacyOutcome> runLegacyConversion(Json document, QString home)
{
    // The closure owns the document and the path, so the worker does not depend on the caller's
    // variables.
    return QtConcurrent::run([document = std::move(document), home = std::move(home)]() {
        LegacyOutcome outcome;
        try {
            outcome.data = Migration::migrateLegacyData(document, home);
        } catch (...) {
            // Carried as a value because Qt would deliver an exception not derived from QException
            // as a QUnhandledException, losing its type.
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

} // namespace

LocalDataDamagedError::LocalDataDamagedError()
    : std::runtime_error(damagedText)
{
}

QString LocalDataDamagedError::message()
{
    return QString::fromUtf8(damagedText);
}

// The directory is passed as a function and asked for when a conversion starts, not here.
Migration::Migration(Preferences &preferences, std::function<QString()> homeDirectory)
    : m_preferences(preferences)
    , m_homeDirectory(std::move(homeDirectory))
{
}

Migration &Migration::instance()
{
    static Migration migration(Preferences::instance(), [] { return AppPaths::instance().getHomeDirPath(); });
    return migration;
}

// `sink` is a reference used after suspension points, so it must live until the task has finished.
QCoro::Task<Config> Migration::migrateIfNeeded(std::optional<Json> stored, MigrationSink &sink)
{
    const int version = co_await m_preferences.getVersion();
    // Version 0 without a document has nothing to convert, yet still goes through the sink and
    // gets its version set below.
    bool convert = version == 0 && stored.has_value();

    if (version == currentVersion) {
        try {
            // The usual path: neither the sink nor the stored version is touched, and no document
            // gives the default settings.
            co_return Config::fromStoredMap(stored);
        } catch (const std::exception &) {
            // A document of an older installation that was marked current too
            // early still carries its old "proxiesStyle": convert it instead.
            if (!stored || !stored->is_object() || !member(*stored, "proxiesStyle"))
                throw LocalDataDamagedError();
            // Only a flag is set, because co_await is not allowed inside a catch handler; the
            // conversion follows below.
            convert = true;
        }
    }

    MigrationData data;
    // Without a conversion the sink receives the document as stored, or none.
    data.configMap = stored;
    bool hadLegacyPatch = false;
    if (convert) {
        Json document = *stored;
        // The core patch may be stored apart from the document; if so, it replaces any
        // "patchClashConfig" already there.
        if (const std::optional<Json> legacyPatch = co_await m_preferences.getClashConfigMap()) {
            document["patchClashConfig"] = *legacyPatch;
            hadLegacyPatch = true;
        }
        data = co_await migrateLegacyDataInBackground(std::move(document));
    }

    const Config config = co_await sink.applyMigrationData(std::move(data));
    // The order matters: the version is set only after the sink has succeeded, and the separate
    // patch is cleared last. If an earlier step throws, the old data is still there for another
    // attempt.
    co_await m_preferences.setVersion();
    if (hadLegacyPatch)
        co_await m_preferences.clearClashConfig();
    co_return config;
}

QCoro::Task<MigrationData> Migration::migrateLegacyDataInBackground(Json document)
{
    const QString home = m_homeDirectory();
    QFuture<LegacyOutcome> future = runLegacyConversion(std::move(document), home);
    // Suspends instead of blocking the thread while the worker converts.
    co_await future;
    LegacyOutcome outcome = future.result();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.data);
}

// Takes the document by value, edits it in place and returns it as configMap. Old keys may remain
// in it, since decoding drops the ones the record does not know.
MigrationData Migration::migrateLegacyData(Json d, const QString &homeDirectory)
{
    requireObject(d, {});
    IdMap ids;

    migrateAccessControl(d);
    d["davProps"] = valueOrNull(d, "dav");
    migrateAppSetting(d);
    d["proxiesStyleProps"] = valueOrNull(d, "proxiesStyle");

    MigrationData out;
    out.scripts = migrateScripts(d, ids, homeDirectory);

    const Json rules = listAt(d, "rules", "rules");
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule rule = decodeRule(rules[i], ids, "rules[" + std::to_string(i) + "]");
        out.rules.append(rule);
        // A rule of the top-level list belongs to no single profile, so profileId and scene keep
        // their defaults.
        ProfileRuleLink link;
        link.ruleId = rule.id;
        out.links.append(link);
    }

    const Json profiles = listAt(d, "profiles", "profiles");
    for (size_t i = 0; i < profiles.size(); ++i) {
        const std::string path = "profiles[" + std::to_string(i) + "]";
        Json item = requireObject(profiles[i], path);
        const Json *idValue = member(item, "id");
        // Skipped before an id is given or a file copied.
        if (!idValue)
            continue;
        const QString oldId = requireText(*idValue, path + ".id");
        const qint64 profileId = ids.idFor(oldId);
        item["id"] = profileId;

        if (const Json *overwrite = member(item, "overwrite")) {
            // A copy, because `item` gets new keys below while pointers into this section are
            // still in use.
            const Json o = requireObject(*overwrite, path + ".overwrite");
            if (const Json *standard = member(o, "standardOverwrite")) {
                const std::string sPath = path + ".overwrite.standardOverwrite";
                const Json &s = requireObject(*standard, sPath);
                const Json added = listAt(s, "addedRules", sPath + ".addedRules");
                for (size_t r = 0; r < added.size(); ++r) {
                    const Rule rule = decodeRule(added[r], ids, sPath + ".addedRules[" + std::to_string(r) + "]");
                    out.rules.append(rule);
                    ProfileRuleLink link;
                    link.profileId = profileId;
                    link.ruleId = rule.id;
                    link.scene = RuleScene::added;
                    out.links.append(link);
                }
                // Read after the added rules, so that a profile can also disable one of its own.
                // If old rule "5" became 901, the list ["5", "x", 7] gives a single link, to 901.
                const Json disabled = listAt(s, "disabledRuleIds", sPath + ".disabledRuleIds");
                for (const Json &oldRuleId : disabled) {
                    // Only rules met above get a link; an unknown id makes no new id.
                    if (!oldRuleId.is_string())
                        continue;
                    if (const auto ruleId = ids.existing(fromStd(oldRuleId.get<std::string>()))) {
                        ProfileRuleLink link;
                        link.profileId = profileId;
                        link.ruleId = *ruleId;
                        link.scene = RuleScene::disabled;
                        out.links.append(link);
                    }
                }
            }
            if (const Json *scriptOverwrite = member(o, "scriptOverwrite")) {
                const Json &c = requireObject(*scriptOverwrite, path + ".overwrite.scriptOverwrite");
                // An id that is unknown or not a text leaves this empty, and the profile then gets
                // a null script id instead of failing.
                std::optional<qint64> scriptId;
                if (const Json *oldScriptId = member(c, "scriptId"); oldScriptId && oldScriptId->is_string())
                    scriptId = ids.existing(fromStd(oldScriptId->get<std::string>()));
                item["scriptId"] = scriptId ? Json(*scriptId) : Json(nullptr);
            }
            item["overwriteType"] = valueOrNull(o, "type");
        }

        copyProfileFile(homeDirectory, oldId, profileId);

        try {
            out.profiles.append(Profile::fromJson(item));
        } catch (const DecodeError &e) {
            throw e.within(path);
        }
    }

    // Resolved after the loop, because profile ids enter the map there. If old profile "12" became
    // 345, the document now holds 345; an unknown id becomes null, meaning no current profile.
    std::optional<qint64> current;
    if (const Json *old = member(d, "currentProfileId"); old && old->is_string())
        current = ids.existing(fromStd(old->get<std::string>()));
    d["currentProfileId"] = current ? Json(*current) : Json(nullptr);

    out.configMap = std::move(d);
    return out;
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::MigrationData);

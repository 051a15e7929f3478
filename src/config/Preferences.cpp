/*
 * Stores typed values as one JSON object through a custom QSettings format and routes the secret
 * ones to a SecretStore. readJsonFile and writeJsonFile translate between the file and the
 * QSettings map, and single values are written through write, which syncs at once and reports the
 * status. Typed getters raise a DecodeError for a value of the wrong type, while readDocument
 * turns each failure into none. m_store is set only in the constructor and stays null when opening
 * failed, so the coroutines test it before they call write, readDocument or stringIn, which use
 * the store unchecked.
 */
#include "config/Preferences.h"

#include <limits>

#include "base/AppPaths.h"
#include "config/Config.h"

#include <QIODevice>

#include <exception>

namespace tv::config {

namespace {

// ---- the file format: one JSON object of texts, booleans and integers ---------

bool readJsonFile(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray text = device.readAll();
    if (text.trimmed().isEmpty())
        return true; // a new, empty file
    Json doc;
    try {
        doc = parseJson(text);
    } catch (const DecodeError &) {
        return false;
    }
    if (!doc.is_object())
        return false;
    // The JSON type picks the QVariant type, and the getters later check it: true becomes a Bool
    // that getBool accepts, while "true" stays a text that it refuses. A nested object, array or
    // null rejects the whole file.
    for (const auto &[key, value] : doc.items()) {
        const QString name = fromStd(key);
        if (value.is_string())
            map.insert(name, fromStd(value.get<std::string>()));
        else if (value.is_boolean())
            map.insert(name, value.get<bool>());
        else if (value.is_number_integer() || value.is_number_unsigned())
            map.insert(name, value.get<qlonglong>());
        else if (value.is_number_float())
            map.insert(name, value.get<double>());
        else
            return false; // the store never writes anything else: a damaged file
    }
    return true;
}

bool writeJsonFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    Json doc = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::string key = toStd(it.key());
        const QVariant &v = it.value();
        // Keeps bools and numbers as JSON types, so that they pass the type checks after the next
        // load. Any other variant type is stored as its text form.
        switch (v.typeId()) {
        case QMetaType::Bool:
            doc[key] = v.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            doc[key] = v.toLongLong();
            break;
        case QMetaType::Double:
            doc[key] = v.toDouble();
            break;
        default:
            doc[key] = toStd(v.toString());
            break;
        }
    }
    const QByteArray text = dumpJson(doc);
    // A short write counts as a failure, which QSettings then shows in its status.
    return device.write(text) == text.size();
}

QSettings::Format jsonFormat()
{
    // The static registers the format once per process; each further registerFormat call would use
    // up another of the few custom format slots QSettings has.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJsonFile, writeJsonFile);
    return format;
}

// Decides for getString and setString which keys go to the secret store instead of the file.
bool isSecretKey(const QString &key)
{
    return key == prefs::password() || key == prefs::authToken();
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void throwWrongType(const QString &key, const char *expected, const QVariant &v)
{
    throw DecodeError(std::string("expected ") + expected + ", got " + v.metaType().name(), toStd(key));
}

std::optional<QString> stringIn(QSettings &store, const QString &key)
{
    // Tested first because value() gives an invalid QVariant for an absent key, which the type
    // check below would report as a wrong type.
    if (!store.contains(key))
        return std::nullopt;
    const QVariant v = store.value(key);
    if (v.typeId() != QMetaType::QString)
        throwWrongType(key, "text", v);
    return v.toString();
}

} // namespace

Preferences::Preferences(const Opener &open, std::shared_ptr<SecretStore> secrets)
    : m_secrets(std::move(secrets))
{
    try {
        // An empty opener and one that returns null both end in the same unavailable state as one
        // that throws.
        m_store = open ? open() : nullptr;
    } catch (const std::exception &) {
        m_store.reset(); // any failure to open leaves the store unavailable
    }
}

Preferences::~Preferences() = default;

Preferences &Preferences::instance()
{
    static Preferences preferences(
        [] {
            return openFile(AppPaths::instance().getHomeDirPath() + QStringLiteral("/preferences.json"));
        },
        std::make_shared<KeychainSecretStore>());
    return preferences;
}

std::unique_ptr<QSettings> Preferences::openFile(const QString &path)
{
    auto store = std::make_unique<QSettings>(path, jsonFormat());
    // QSettings has already read the file here, so a false from readJsonFile shows up as a format
    // error.
    if (store->status() != QSettings::NoError)
        return nullptr;
    return store;
}

bool Preferences::write(const QString &key, const QVariant &value)
{
    m_store->setValue(key, value);
    // QSettings otherwise delays writing, and the status would not yet tell whether this value
    // reached the file.
    m_store->sync();
    return m_store->status() == QSettings::NoError;
}

std::optional<Json> Preferences::readDocument(const QString &key)
{
    try {
        // A value that is not a text throws here and is caught below, so it too counts as no
        // document.
        const auto text = stringIn(*m_store, key);
        if (!text)
            return std::nullopt;
        Json doc = parseJson(text->toUtf8());
        if (!doc.is_object())
            return std::nullopt;
        return doc;
    } catch (const std::exception &) {
        return std::nullopt; // a damaged document counts as none
    }
}

QCoro::Task<int> Preferences::getVersion()
{
    if (!m_store || !m_store->contains(prefs::version()))
        co_return 0;
    const QVariant v = m_store->value(prefs::version());
    const qlonglong n = v.toLongLong();
    // The type is checked as well as the range, because toLongLong would turn the text "1" into 1.
    // A number such as 3000000000 is refused instead of being cut down to an int.
    if (!isInteger(v) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throwWrongType(prefs::version(), "integer", v);
    co_return int(n);
}

QCoro::Task<> Preferences::setVersion()
{
    if (m_store)
        write(prefs::version(), Config::dataVersion);
    co_return;
}

QCoro::Task<std::optional<Json>> Preferences::getConfigMap()
{
    if (!m_store)
        co_return std::nullopt;
    std::optional<Json> doc = readDocument(prefs::config());
    if (!doc)
        co_return std::nullopt;
    const auto dav = doc->find("davProps");
    if (dav != doc->end() && dav->is_object()) {
        const auto pw = dav->find("password");
        // Only a missing or null password is filled in; one still present in the document is kept.
        // Without a stored secret the password becomes an empty text.
        if (pw == dav->end() || pw->is_null()) {
            const auto secret = co_await m_secrets->read(secrets::davPassword());
            doc = Config::withDavPassword(std::move(*doc), secret.value_or(QString()));
        }
    }
    co_return doc;
}

QCoro::Task<bool> Preferences::saveConfig(Config config)
{
    if (!m_store)
        co_return false;
    // Encoded first: an encoding error leaves both stores untouched.
    const QString text = QString::fromUtf8(dumpJson(config.toStoredJson()));
    // Stays true when there is no WebDAV target: the outcome of the removal does not affect the
    // result.
    bool secretSaved = true;
    if (config.davProps)
        secretSaved = co_await m_secrets->write(secrets::davPassword(), config.davProps->password);
    else
        co_await m_secrets->remove(secrets::davPassword());
    // Runs even if the secret store refused the password, so the other settings are still kept
    // although the result is false.
    const bool saved = write(prefs::config(), text);
    // A WebDAV password the secret store refused is lost at the next start:
    // that is not a successful save.
    co_return saved && secretSaved;
}

QCoro::Task<std::optional<Json>> Preferences::getClashConfigMap()
{
    if (!m_store)
        co_return std::nullopt;
    co_return readDocument(prefs::clashConfig());
}

QCoro::Task<> Preferences::clearClashConfig()
{
    if (m_store) {
        m_store->remove(prefs::clashConfig());
        m_store->sync();
    }
    co_return;
}

QCoro::Task<std::optional<QString>> Preferences::getString(QString key)
{
    if (!m_store)
        co_return std::nullopt;
    // Read before the secret check, so a file value of the wrong type raises an error for secret
    // keys too.
    const std::optional<QString> stored = stringIn(*m_store, key);
    if (!isSecretKey(key))
        co_return stored;
    // The secret store holds the newer value: a copy an older installation
    // left in the file only counts when the secret store has none.
    if (std::optional<QString> secret = co_await m_secrets->read(key)) {
        if (stored) {
            m_store->remove(key);
            m_store->sync();
        }
        co_return secret;
    }
    if (stored) {
        // Left in the file by an older installation: move it. It leaves the
        // file only once the secret store holds it.
        if (co_await m_secrets->write(key, *stored)) {
            m_store->remove(key);
            m_store->sync();
        }
        // The value is returned even if the move failed; the copy then stays in the file and the
        // next read tries again.
        co_return stored;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> Preferences::setString(QString key, QString value)
{
    // Without an open file store secret keys are refused as well, although they would not be
    // written to it.
    if (!m_store)
        co_return false;
    if (!isSecretKey(key))
        co_return write(key, value);
    // An empty password or token means "none": the item goes, so no empty
    // secret is left behind to be read back as a value.
    bool saved = false;
    if (value.isEmpty())
        saved = co_await m_secrets->remove(key);
    else
        saved = co_await m_secrets->write(key, value);
    // The file copy goes only after the secret store has accepted the change; on a failure it
    // stays.
    if (saved && m_store->contains(key)) {
        // An older copy in the file would otherwise be moved over the new value.
        m_store->remove(key);
        m_store->sync();
    }
    co_return saved;
}

QCoro::Task<std::optional<bool>> Preferences::getBool(QString key)
{
    if (!m_store || !m_store->contains(key))
        co_return std::nullopt;
    const QVariant v = m_store->value(key);
    if (v.typeId() != QMetaType::Bool)
        throwWrongType(key, "bool", v);
    co_return v.toBool();
}

QCoro::Task<bool> Preferences::setBool(QString key, bool value)
{
    if (!m_store)
        co_return false;
    co_return write(key, value);
}

QCoro::Task<> Preferences::clear()
{
    if (!m_store)
        co_return;
    // The file is emptied before the first co_await, so its values are gone before the secret
    // store is asked. The results of the removals are not reported.
    m_store->clear();
    m_store->sync();
    co_await m_secrets->remove(secrets::password());
    co_await m_secrets->remove(secrets::authToken());
    co_await m_secrets->remove(secrets::davPassword());
}

QCoro::Task<bool> Preferences::isAvailable()
{
    co_return m_store != nullptr;
}

} // namespace tv::config

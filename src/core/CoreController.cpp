/*
 * Sends each operation of the application to the core as one action through m_client and turns the
 * answer, or its absence, into a typed value. Four private helpers cover the common answers: texts
 * that mean failure, plain texts, booleans and traffic; the configuration, proxies, provider and
 * delay calls decode their own. Groups are computed on a worker whose outcome is awaited, so an
 * error raised there reaches the awaiting caller. The controller keeps only the client reference,
 * the group ordering and the geo data directory.
 */
#include "core/CoreController.h"

#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "core/CoreUtils.h"
#include "coremodel/TakeDecode.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace tv::core {

namespace {

// Typed data travels as its JSON text.
Json asText(const Json &value)
{
    return dumpJsonStd(value);
}

// A text answer: a string as it is, null as the empty text, anything else as JSON text.
QString answerText(const Json &data)
{
    return jsonAsMessage(data);
}

// The value inside a JSON-text answer; the empty text (or null) gives null.
// Throws DecodeError when the text is not JSON.
Json valueOfText(const Json &data)
{
    // Null stays null, a value that is already structured passes through unparsed, and only a
    // string is parsed: the text "[1]" becomes an array, while "" gives null instead of a parse
    // error.
    if (data.is_null())
        return nullptr;
    if (!data.is_string())
        return data;
    const std::string &text = data.get_ref<const std::string &>();
    if (text.empty())
        return nullptr;
    return parseJson(text);
}

// Names the action, so an error Result for a missing answer can be told from a text the core sent.
QString noAnswer(ActionMethod method)
{
    return QStringLiteral("no answer from the core to ") + enumName(method);
}

// What a worker hands back: its value, or the error it raised. QtConcurrent
// would wrap any exception that is not a QException in QUnhandledException
// and lose its type and text; this way the caller sees the very error.
template<typename T>
struct WorkerOutcome
{
    // Stays default-constructed when the work raised, so it means something only while error is
    // null.
    T value{};
    std::exception_ptr error;

    // Moves the value out, so call it once. The stored error is rethrown on the thread that calls
    // this, not on the worker.
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(value);
    }
};

// Kept out of the coroutine below: GCC 12 destroys a coroutine's local twice
// when a lambda that copies it is built inside a co_await expression.
// The proxies answer of a large profile is megabytes of JSON: the link reads
// it into records off the GUI thread (readProxiesAnswer); an answer that came
// as plain JSON (a stand-in client) is read into records on the worker too,
// so the GUI thread only hands it over.
QFuture<WorkerOutcome<QList<Group>>> computeOnWorker(std::shared_ptr<ActionResult> answer, const ComputeGroupsState &state,
                                                     const GroupsComputer &compute)
{
    // The worker gets its own copy of the inputs; Qt's containers share their
    // data between threads safely, and nothing else holds the answer.
    return QtConcurrent::run([answer = std::move(answer), state = ComputeGroupsState(state), compute]() mutable {
        // Reading the answer and computing both sit inside the try, so an error from either ends
        // up in the outcome and none reaches QtConcurrent.
        WorkerOutcome<QList<Group>> out;
        try {
            // Records that are already built win over JSON data. With no answer, or one whose data
            // is null, the state keeps the proxies data it came with and the computer still runs
            // on it.
            if (answer && answer->proxiesData)
                state.proxiesData = *answer->proxiesData;
            else if (answer && !answer->data.is_null())
                state.proxiesData = takeProxiesData(std::move(answer->data));
            out.value = compute(state);
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
}

} // namespace

// Reads nothing but the proxies data: the sort type, delays and selections in the state have no
// effect on this ordering.
QList<Group> groupsInCoreOrder(const ComputeGroupsState &state)
{
    return state.proxiesData.groups();
}

bool isConfigFileError(const QString &answer)
{
    const QString t = answer.toLower();
    // The parts are searched in a lower-cased text, so each has to be written in lower case or it
    // would never match.
    auto has = [&](const char *part) { return t.contains(QLatin1String(part)); };
    if (has("configuration file") && has("is empty"))
        return true;
    if ((has("yaml:") && has("unmarshal")) || (has("cannot unmarshal") && has("into config.rawconfig"))
        || has("unmarshalrawconfig error"))
        return true;
    if (has("createfile") || (has("cannot find the file") && has("system cannot find"))
        || (has("the system cannot find") && has("file specified")))
        return true;
    // The path has to be named too: "stat /a/config.yaml: no such file or directory" matches,
    // while the same message about /a/ASN.mmdb does not and remains an ordinary error.
    return has("stat ") && has("no such file") && (has("config.yaml") || has(".config/mihomo"));
}

// Narrower than isConfigFileError: it shares that function's first and last tests, but YAML errors
// and the "cannot find the file" messages are not hidden.
bool isHiddenCoreLogError(const QString &text)
{
    const QString t = text.toLower();
    auto has = [&](const char *part) { return t.contains(QLatin1String(part)); };
    if (has("configuration file") && has("is empty"))
        return true;
    return has("stat ") && has("no such file") && (has("config.yaml") || has(".config/mihomo"));
}

// Only a reference to the client is kept, so the client has to outlive the controller.
CoreController::CoreController(CoreClientBase &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

// Created on the first call and never deleted, so no destructor runs at exit and the reference
// stays valid for the whole process.
CoreController &CoreController::instance()
{
    static CoreController *controller = new CoreController(CoreClient::instance());
    return *controller;
}

void CoreController::setGroupsComputer(GroupsComputer computer)
{
    // An empty computer restores the core's order, so m_computeGroups can be called at any time. A
    // getProxies already waiting keeps the computer it copied at its start.
    m_computeGroups = computer ? std::move(computer) : GroupsComputer(groupsInCoreOrder);
}

void CoreController::setGeoDataSource(QString directory)
{
    m_geoDataSource = std::move(directory);
}

const QStringList &CoreController::geoDataFileNames()
{
    // Each name serves both as the source and as the target name, so its spelling, case included,
    // matters where paths are case-sensitive.
    static const QStringList names = { QStringLiteral("GEOIP.metadb"), QStringLiteral("GEOIP.dat"), QStringLiteral("GEOSITE.dat"),
                                       QStringLiteral("ASN.mmdb") };
    return names;
}

// ---- life cycle -------------------------------------------------------------

QCoro::Task<QString> CoreController::startCore()
{
    return m_client.startCore();
}

QCoro::Task<bool> CoreController::shutdown(bool wait)
{
    return m_client.stopCore(wait);
}

QCoro::Task<bool> CoreController::destroy()
{
    return m_client.destroy();
}

bool CoreController::isClientReady() const
{
    return m_client.isReady();
}

// ---- answer shapes ------------------------------------------------------------

QCoro::Task<Result<QString>> CoreController::textResult(ActionMethod method, Json data, std::function<void()> onSent)
{
    std::optional<Json> answer;
    answer = co_await m_client.invoke(method, std::move(data), std::nullopt, std::move(onSent));
    // No answer has to be caught before answerText: a null answer becomes the empty text, which
    // counts as success below.
    if (!answer)
        co_return Result<QString>::error(noAnswer(method));
    const QString text = answerText(*answer);
    // Success is an empty text, so any other text is taken as the failure message: null or ""
    // succeeds, "bad rule" becomes an error with that text.
    if (!text.isEmpty())
        co_return Result<QString>::error(text);
    co_return Result<QString>::success(QString());
}

QCoro::Task<QString> CoreController::textOrEmpty(ActionMethod method, Json data)
{
    std::optional<Json> answer;
    answer = co_await m_client.invoke(method, std::move(data));
    // A missing answer and an empty one look the same to the caller. An operation that must tell
    // them apart has to go through textResult.
    co_return answer ? answerText(*answer) : QString();
}

QCoro::Task<bool> CoreController::boolOrFalse(ActionMethod method, Json data)
{
    std::optional<Json> answer;
    answer = co_await m_client.invoke(method, std::move(data));
    // The type is checked before the value is read, so null, or even the string "true", counts as
    // false instead of raising.
    co_return answer && answer->is_boolean() && answer->get<bool>();
}

QCoro::Task<Traffic> CoreController::traffic(ActionMethod method, bool onlyProxy)
{
    std::optional<Json> answer;
    // The flag goes out as a bare JSON boolean, not as JSON text like the parameter records.
    answer = co_await m_client.invoke(method, onlyProxy);
    if (!answer)
        co_return Traffic();
    // A missing or empty answer gives the default Traffic, but text that is not JSON raises
    // DecodeError to whoever awaits the task.
    const Json value = valueOfText(*answer);
    if (value.is_null())
        co_return Traffic();
    co_return Traffic::fromJson(value);
}

// ---- actions ------------------------------------------------------------------

QStringList CoreController::copyGeoDataFiles(const QString &homeDir)
{
    QStringList failed;
    for (const QString &name : geoDataFileNames()) {
        // A file that already exists is kept whatever it holds, so one the core has replaced is
        // not overwritten at the next init.
        const QString target = QDir(homeDir).filePath(name);
        if (QFile::exists(target))
            continue;
        // With the default source, ASN.mmdb is read from ":/assets/data/ASN.mmdb" in the Qt
        // resources. The separator is added here, so the directory is given without one at its
        // end.
        const QString source = m_geoDataSource + u'/' + name;
        // A file that is absent or cannot be copied is logged and noted, and the loop goes on, so
        // one failure does not hold back the others.
        if (!QFile::exists(source) || !QFile::copy(source, target)) {
            AppLogger::instance().log(QStringLiteral("cannot copy the geo data file ") + name, LogLevel::warning);
            failed.append(name);
            continue;
        }
        // Files from the resources arrive read-only; the core replaces them later.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    }
    return failed;
}

QCoro::Task<bool> CoreController::init(int version)
{
    const QString homeDir = AppPaths::instance().getHomeDirPath();
    // Has to come before the copying, because QFile::copy does not create missing directories. A
    // geo data file that could not be copied does not stop the start; initClash is sent all the
    // same.
    QDir().mkpath(homeDir);
    copyGeoDataFiles(homeDir);
    InitParams params;
    params.homeDir = homeDir;
    params.version = version;
    return boolOrFalse(ActionMethod::initClash, asText(params.toJson()));
}

QCoro::Task<bool> CoreController::getIsInit()
{
    return boolOrFalse(ActionMethod::getIsInit);
}

QCoro::Task<Result<QString>> CoreController::validateConfig(const QString &path)
{
    // The path goes out as it is; asText would send it as JSON text, with quotes around it.
    return textResult(ActionMethod::validateConfig, toStd(path));
}

QCoro::Task<QString> CoreController::updateConfig(const config::UpdateParams &params)
{
    // This is no coroutine itself: the parameters are turned into text before the call returns, so
    // the caller's object need not live until the answer.
    return textOrEmpty(ActionMethod::updateConfig, asText(params.toJson()));
}

QCoro::Task<Result<Json>> CoreController::getConfig(const QString &path)
{
    std::optional<ActionResult> answer;
    // The path is a reference, so it is read before the wait and not touched afterwards, when the
    // caller's string may be gone.
    Json data = toStd(path);
    answer = co_await m_client.invokeResult(ActionMethod::getConfig, std::move(data));
    if (!answer)
        co_return Result<Json>::error(noAnswer(ActionMethod::getConfig));
    Result<Json> result = resultFromActionResult(*answer);
    // A success without an object becomes an empty object, so callers can look up keys without
    // checking the type. An error Result passes through unchanged.
    if (result.isSuccess() && (!result.data || !result.data->is_object()))
        result.data = Json::object();
    co_return result;
}

namespace {

// An error answer raises only when it carries data to report. One with null data falls through and
// is handled like an answer without proxies.
void throwIfErrorAnswer(const std::optional<ActionResult> &answer)
{
    if (answer && answer->code == ResultType::error && !answer->proxiesData && !answer->data.is_null())
        throw ProxiesAnswerError(jsonAsMessage(answer->data).toStdString());
}

} // namespace

QCoro::Task<ProxiesData> CoreController::fetchProxiesData()
{
    std::optional<ActionResult> answer;
    answer = co_await m_client.invokeResult(ActionMethod::getProxies);
    throwIfErrorAnswer(answer);
    // Prefers the link's records, as the worker in computeOnWorker does, but plain JSON is read
    // into records on the calling thread here.
    if (answer && answer->proxiesData) {
        ProxiesData records = *answer->proxiesData;
        co_return records;
    }
    if (!answer || answer->data.is_null())
        co_return ProxiesData();
    ProxiesData data = takeProxiesData(std::move(answer->data));
    co_return data;
}

QCoro::Task<QList<Group>> CoreController::getProxies(ProxiesSortType sortType, DelayMap delayMap, QString defaultTestUrl,
                                                     OrderedMap<QString, QString> selectedMap)
{
    // Taken before the wait: the answer may come after this controller is gone
    // (a restart replaces it), and nothing after the wait may touch it.
    const GroupsComputer compute = m_computeGroups;
    // The proxies data is left empty and filled from the answer on the worker. Delays and
    // selections are those given at the call, not those current when the answer arrives.
    ComputeGroupsState state;
    state.sortType = sortType;
    state.delayMap = std::move(delayMap);
    state.selectedMap = std::move(selectedMap);
    state.defaultTestUrl = std::move(defaultTestUrl);
    std::optional<ActionResult> answer;
    answer = co_await m_client.invokeResult(ActionMethod::getProxies);
    QList<Group> groups;
    groups = co_await groupsFromProxiesAnswer(std::move(answer), std::move(state), compute);
    co_return groups;
}

QCoro::Task<QList<Group>> groupsFromProxiesAnswer(std::optional<ActionResult> answer, ComputeGroupsState state,
                                                  GroupsComputer compute)
{
    // Checked before any worker starts, so an error answer raises ProxiesAnswerError without the
    // computer running.
    throwIfErrorAnswer(answer);
    std::shared_ptr<ActionResult> shared;
    // Without an answer the pointer stays null, and the groups are computed from the state alone.
    if (answer)
        shared = std::make_shared<ActionResult>(std::move(*answer));
    QFuture<WorkerOutcome<QList<Group>>> future = computeOnWorker(std::move(shared), state, compute);
    WorkerOutcome<QList<Group>> outcome;
    outcome = co_await future;
    // Raises here, in the awaiting coroutine, whatever the computer or the reading of the answer
    // raised on the worker.
    co_return outcome.take();
}

QCoro::Task<QString> CoreController::changeProxy(const ChangeProxyParams &params)
{
    return textOrEmpty(ActionMethod::changeProxy, asText(params.toJson()));
}

QCoro::Task<Traffic> CoreController::getTraffic(bool onlyProxy)
{
    return traffic(ActionMethod::getTraffic, onlyProxy);
}

QCoro::Task<Traffic> CoreController::getTotalTraffic(bool onlyProxy)
{
    return traffic(ActionMethod::getTotalTraffic, onlyProxy);
}

void CoreController::resetTraffic()
{
    // The returned task is dropped: the caller does not wait and learns nothing of the outcome.
    // startLog and stopLog work the same way.
    m_client.invoke(ActionMethod::resetTraffic);
}

QCoro::Task<Delay> CoreController::getDelay(QString testUrl, QString proxyName)
{
    DelayTestParams params;
    params.proxyName = proxyName;
    params.testUrl = testUrl;
    std::optional<Json> answer;
    Json data = asText(params.toJson());
    // Passes a limit of its own, where the other actions leave the client's default.
    answer = co_await m_client.invoke(ActionMethod::asyncTestDelay, std::move(data), 6000);
    // No answer becomes a failed measurement with the value -1. It carries the proxy's name and
    // the URL, so the caller can still tell which test it belongs to.
    if (!answer) {
        Delay failed;
        failed.name = proxyName;
        failed.url = testUrl;
        failed.value = -1;
        co_return failed;
    }
    co_return Delay::fromJson(valueOfText(*answer));
}

QCoro::Task<bool> CoreController::closeConnections()
{
    return boolOrFalse(ActionMethod::closeConnections);
}

QCoro::Task<bool> CoreController::resetConnections()
{
    return boolOrFalse(ActionMethod::resetConnections);
}

QCoro::Task<QList<ExternalProvider>> CoreController::getExternalProviders()
{
    std::optional<Json> answer;
    answer = co_await m_client.invoke(ActionMethod::getExternalProviders);
    QList<ExternalProvider> providers;
    // A missing answer, one that is no string and an empty text all give an empty list. The string
    // check also has to precede get_ref, which raises on another type.
    if (!answer || !answer->is_string() || answer->get_ref<const std::string &>().empty())
        co_return providers;
    Json list;
    QByteArray text = QByteArray::fromStdString(answer->get<std::string>());
    // Only the parsing runs in the background; the records are built from the parsed list after
    // the wait.
    list = co_await decodeJsonInBackground(std::move(text));
    providers = ValueTraits<QList<ExternalProvider>>::decode(list);
    co_return providers;
}

QCoro::Task<std::optional<ExternalProvider>> CoreController::getExternalProvider(const QString &name)
{
    std::optional<Json> answer;
    // Copied out of the reference before the wait, as in getConfig.
    Json data = toStd(name);
    answer = co_await m_client.invoke(ActionMethod::getExternalProvider, std::move(data));
    if (!answer)
        co_return std::nullopt;
    // An empty or null answer gives none, just like a missing one, so the caller cannot tell the
    // two cases apart.
    const Json value = valueOfText(*answer);
    if (value.is_null())
        co_return std::nullopt;
    co_return ExternalProvider::fromJson(value);
}

QCoro::Task<Result<QString>> CoreController::updateGeoData(const UpdateGeoDataParams &params)
{
    return textResult(ActionMethod::updateGeoData, asText(params.toJson()));
}

void CoreController::startLog()
{
    m_client.invoke(ActionMethod::startLog);
}

void CoreController::stopLog()
{
    m_client.invoke(ActionMethod::stopLog);
}

QCoro::Task<bool> CoreController::startListener()
{
    return boolOrFalse(ActionMethod::startListener);
}

QCoro::Task<bool> CoreController::stopListener()
{
    return boolOrFalse(ActionMethod::stopListener);
}

QCoro::Task<bool> CoreController::crash()
{
    return boolOrFalse(ActionMethod::crash);
}

QCoro::Task<Result<QString>> CoreController::setupConfig(const SetupParams &params, std::function<void()> onSent)
{
    // The callback is handed on to the client, which knows when the action is written; the Result
    // still waits for the answer.
    return textResult(ActionMethod::setupConfig, asText(params.toJson()), std::move(onSent));
}

QCoro::Task<QString> CoreController::deleteFile(const QString &path)
{
    return textOrEmpty(ActionMethod::deleteFile, toStd(path));
}

} // namespace tv::core

#pragma once

// The one door through which the rest of the application reaches the core: one
// operation per action the application sends, each with its data form and the
// value a missing answer turns into. Lives on the GUI thread; the process-wide
// controller holds the process-wide CoreClient.
//
// A missing answer (no connection within the connection wait, no answer in
// time, or the core stopping) gives the fixed default of each operation, with
// one exception: where the answer is the outcome of work the caller must not
// take for done (setupConfig, validateConfig, updateGeoData, getConfig), a
// missing answer is an error Result, never success.

#include "config/ClashConfig.h"
#include "core/CoreClient.h"
#include "coremodel/CoreMessages.h"
#include "coremodel/CoreParams.h"
#include "coremodel/Delay.h"
#include "coremodel/ExternalProvider.h"
#include "coremodel/ProxiesData.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <stdexcept>

namespace tv::core {

// Orders the groups of a proxies answer for display; runs on a worker thread.
using GroupsComputer = std::function<QList<Group>(const ComputeGroupsState &)>;

// The groups of the state's proxies answer in the core's order, members too
// (what the display ordering starts from).
QList<Group> groupsInCoreOrder(const ComputeGroupsState &state);

// An error answer to "getProxies": the core's own, or the link's when it
// refused the answer's line (longer than the line cap, unreadable). Its text
// is the answer's.
class ProxiesAnswerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A "getProxies" answer ordered into groups on a worker thread, from the
// records the link read it into, or from its data read into records there:
// the answer of a large profile is megabytes of JSON, which the GUI thread
// only hands over. `state` gives everything but the proxies data. Throws
// ProxiesAnswerError for an error answer.
QCoro::Task<QList<Group>> groupsFromProxiesAnswer(std::optional<ActionResult> answer, ComputeGroupsState state,
                                                  GroupsComputer compute);

// The setupConfig answers that concern the configuration file itself (empty,
// unreadable, missing), which the sender logs instead of raising.
bool isConfigFileError(const QString &answer);

// Error lines of the core's log that are not shown to the user: an empty
// configuration file, or a missing "config.yaml".
bool isHiddenCoreLogError(const QString &text);

class CoreController : public QObject
{
    Q_OBJECT

public:
    explicit CoreController(CoreClientBase &client, QObject *parent = nullptr);

    // The process-wide controller over CoreClient::instance().
    static CoreController &instance();

    CoreClientBase &client() const { return m_client; }

    // ---- life cycle ----
    QCoro::Task<QString> startCore();
    QCoro::Task<bool> shutdown(bool wait);
    QCoro::Task<bool> destroy();
    bool isClientReady() const;

    // ---- actions ----
    // Creates the home directory, copies the geo data files that are missing
    // there, then "initClash".
    QCoro::Task<bool> init(int version);
    QCoro::Task<bool> getIsInit();
    QCoro::Task<Result<QString>> validateConfig(const QString &path);
    QCoro::Task<QString> updateConfig(const config::UpdateParams &params);
    QCoro::Task<Result<Json>> getConfig(const QString &path);
    QCoro::Task<ProxiesData> fetchProxiesData();
    // "getProxies", then the groups computed on a worker thread.
    QCoro::Task<QList<Group>> getProxies(ProxiesSortType sortType, DelayMap delayMap, QString defaultTestUrl,
                                         OrderedMap<QString, QString> selectedMap);
    QCoro::Task<QString> changeProxy(const ChangeProxyParams &params);
    QCoro::Task<Traffic> getTraffic(bool onlyProxy);
    QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy);
    void resetTraffic();
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName);
    QCoro::Task<bool> closeConnections();
    QCoro::Task<bool> resetConnections();
    QCoro::Task<QList<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(const QString &name);
    QCoro::Task<Result<QString>> updateGeoData(const UpdateGeoDataParams &params);
    void startLog();
    void stopLog();
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    QCoro::Task<bool> crash();
    // `onSent` runs as soon as the action has been written, before the answer.
    QCoro::Task<Result<QString>> setupConfig(const SetupParams &params, std::function<void()> onSent = {});
    QCoro::Task<QString> deleteFile(const QString &path);

    // The display ordering of getProxies (groupsInCoreOrder until set).
    void setGroupsComputer(GroupsComputer computer);
    const GroupsComputer &groupsComputer() const { return m_computeGroups; }
    // Where init copies the geo data files from (the application's assets).
    void setGeoDataSource(QString directory);

    // Copies each geo data file that is missing in `homeDir` from the source;
    // answers the names that could not be copied (none: all are there).
    QStringList copyGeoDataFiles(const QString &homeDir);

    // The four geo data files the core starts from.
    static const QStringList &geoDataFileNames();

private:
    QCoro::Task<Result<QString>> textResult(ActionMethod method, Json data, std::function<void()> onSent = {});
    QCoro::Task<QString> textOrEmpty(ActionMethod method, Json data = nullptr);
    QCoro::Task<bool> boolOrFalse(ActionMethod method, Json data = nullptr);
    QCoro::Task<Traffic> traffic(ActionMethod method, bool onlyProxy);

    CoreClientBase &m_client;
    GroupsComputer m_computeGroups = groupsInCoreOrder;
    QString m_geoDataSource = QStringLiteral(":/assets/data");
};

} // namespace tv::core

/*
 * Starts the program, reads its port from the first line it prints, and then sends each control
 * call as an HTTP request to that port. The calls look synchronous but run a nested event loop
 * until the answer is there, so timers, widgets and other requests of the test go on meanwhile. A
 * port of 0 means the start failed, so started() has to be checked before anything else is called.
 * The two templates at the end let a plain test function run a coroutine to its end.
 */
#pragma once

// Runs the panel stand-in (TV_BIN_DIR/panel-sim) on 127.0.0.1 for one test and
// talks to its control endpoints: the requests it served, faults, state.

#include "base/Json.h"
#include "panel/PanelError.h"
#include "support/WaitTask.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

namespace tv::panel::test {

class PanelSimProcess
{
public:
    explicit PanelSimProcess(const QString &seedFile = {})
    {
        QStringList args;
        if (!seedFile.isEmpty())
            args << QStringLiteral("--seed") << seedFile;
        m_process.setProgram(QStringLiteral(TV_BIN_DIR "/panel-sim"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        // Waits until a whole line is there, as part of one could give a wrong port. It gives up
        // when 5 s pass without output or the process ends.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        // A line that is empty or no number converts to 0, which started() reports as a failure.
        port = quint16(m_process.readLine().trimmed().toUInt());
    }

    ~PanelSimProcess()
    {
        m_process.kill();
        // Waits for the end, so that the QProcess member is not destroyed while its process is
        // running.
        m_process.waitForFinished(3000);
    }

    bool started() const { return port != 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    Json requests() { return call("GET", "/__sim/requests"); }
    // The requests served at `path`, in order.
    Json requestsTo(const QString &path)
    {
        // The path has to match exactly. The whole log is fetched on each call, so a count is as
        // fresh as the moment it is asked for.
        Json out = Json::array();
        for (const Json &r : requests()) {
            if (fromStd(r.at("path").get<std::string>()) == path)
                out.push_back(r);
        }
        return out;
    }
    int countOf(const QString &path) { return int(requestsTo(path).size()); }
    void clearRequests() { call("POST", "/__sim/requests/clear"); }
    void fault(const Json &fault) { call("POST", "/__sim/fault", fault); }
    void clearFaults() { call("POST", "/__sim/faults/clear"); }
    void seed(const Json &seed) { call("POST", "/__sim/seed", seed); }
    Json state() { return call("GET", "/__sim/state"); }

    quint16 port = 0;

private:
    Json call(const QByteArray &method, const char *path, const Json &body = Json())
    {
        QNetworkRequest request(QUrl(base() + QString::fromLatin1(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // A null body means that no body is sent, which is the case for the plain GET and clear
        // calls.
        QNetworkReply *reply = body.is_null() ? m_nam.sendCustomRequest(request, method)
                                              : m_nam.sendCustomRequest(request, method, dumpJson(body));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray text = reply->readAll();
        reply->deleteLater();
        // An answer that is empty or no JSON gives a null value instead of an exception. The HTTP
        // status is not looked at, so a refused call goes unnoticed here.
        try {
            return parseJson(text);
        } catch (...) {
            return Json();
        }
    }

    QProcess m_process;
    QNetworkAccessManager m_nam;
};

// Runs a task to its end (the shared helper, raising what the task raised).
template<typename T>
T run(QCoro::Task<T> task)
{
    return tv::test::wait(std::move(task));
}

// The text of the failure a task ends with; "<no failure>" when it succeeds.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // The result is dropped; only the exception matters.
        run(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return QStringLiteral("<no failure>");
}

} // namespace tv::panel::test

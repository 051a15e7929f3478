#pragma once

// The object a shown page reaches through QWebChannel (as
// "tarnvaleBridge"): the page's script handlers and the settlement of the
// view's asynchronous script calls. Only the shim that the view installs at
// document creation talks to it (window.tarnvale.callHandler and a private
// settle function); answers go back through the `answered` signal, tagged
// with the calling document's key so that a later document never takes an
// answer meant for an earlier one.
//
// Lives on the GUI thread, owned by the view's page.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace tv::webview {

class EngineBridge : public QObject
{
    Q_OBJECT
public:
    // `name`, `args`, the origin of the main frame's document, and how to answer.
    using CallHandler = std::function<void(const QString &name, const QVariantList &args, const QString &claimedOrigin,
                                           std::function<void(const QVariant &)> reply)>;
    using SettleHandler = std::function<void(const QString &callKey, bool ok, const QVariant &value)>;

    explicit EngineBridge(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    CallHandler onCall;
    SettleHandler onSettle;
    std::function<void(const QString &documentKey)> onDocument;

    // From the page: a call of window.tarnvale.callHandler.
    Q_INVOKABLE void call(const QString &name, const QVariantList &args, const QString &documentKey, int id,
                          const QString &claimedOrigin);
    // From the page: the end of an asynchronous script call.
    Q_INVOKABLE void settle(const QString &callKey, bool ok, const QVariant &value);
    // From the page: a new document of the main frame reached the bridge.
    Q_INVOKABLE void documentCreated(const QString &documentKey)
    {
        if (onDocument)
            onDocument(documentKey);
    }

Q_SIGNALS:
    void answered(const QString &documentKey, int id, const QVariant &value);
};

} // namespace tv::webview

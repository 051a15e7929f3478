/*
 * Carries calls between a page's JavaScript and the callbacks set on EngineBridge, and builds the
 * two scripts that form the page's end. A page's call arrives with its document's key and a
 * number, and the answer is broadcast with the same pair so the shim can find the waiting promise.
 * An asynchronous script runs the other way: its wrapped body starts in the page and the outcome
 * returns under the caller's key, which needs the shim to have run in that document first.
 */
#include "webview/EngineBridge.h"

#include "webview/EngineScripts.h"

#include <QFile>
#include <QPointer>

namespace tv::webview {

// A document's first call has id 1: its answer resolves and deletes pending[1], so a second reply
// with id 1 is ignored.
void EngineBridge::call(const QString &name, const QVariantList &args, const QString &documentKey, int id,
                        const QString &claimedOrigin)
{
    // The handler may answer after the bridge is deleted; the reply then does nothing.
    QPointer<EngineBridge> self(this);
    auto reply = [self, documentKey, id](const QVariant &answer) {
        if (self)
            Q_EMIT self->answered(documentKey, id, answer);
    };
    // With no handler set, an empty answer still goes out, or the page's promise would stay
    // pending.
    if (onCall)
        onCall(name, args, claimedOrigin, std::move(reply));
    else
        reply(QVariant());
}

void EngineBridge::settle(const QString &callKey, bool ok, const QVariant &value)
{
    if (onSettle)
        onSettle(callKey, ok, value);
}

// Calls made before the channel is up wait in a queue, flushed only after documentCreated, so the
// view knows the document before its first call.
QString bridgeUserScript()
{
    static const QString script = []() -> QString {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString channel;
        if (file.open(QIODevice::ReadOnly))
            channel = QString::fromUtf8(file.readAll());
        // qwebchannel.js runs inside the closure, so its QWebChannel stays
        // private; the page sees only window.tarnvale.
        return QStringLiteral("(function () {\nif (window.tarnvale) return;\n") + channel + QStringLiteral(R"JS(
var documentKey = String(Math.random()).slice(2) + '-' + Date.now();
var bridge = null, waiting = [], pending = {}, seq = 0;
function withBridge(f) { if (bridge) f(); else waiting.push(f); }
function connect() {
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) { setTimeout(connect, 10); return; }
  new QWebChannel(transport, function (channel) {
    bridge = channel.objects.tarnvaleBridge;
    bridge.answered.connect(function (key, id, value) {
      if (key !== documentKey) return;
      var resolve = pending[id];
      if (!resolve) return;
      delete pending[id];
      resolve(value);
    });
    bridge.documentCreated(documentKey);
    var queued = waiting; waiting = [];
    queued.forEach(function (f) { f(); });
  });
}
function plain(value) {
  try { return JSON.parse(JSON.stringify(value === undefined ? null : value)); } catch (e) { return String(value); }
}
var api = {
  callHandler: function (name) {
    var args = plain(Array.prototype.slice.call(arguments, 1)) || [];
    return new Promise(function (resolve) {
      var id = ++seq;
      pending[id] = resolve;
      withBridge(function () { bridge.call(String(name), args, documentKey, id, String(location.origin)); });
    });
  }
};
Object.defineProperty(window, 'tarnvale', { value: Object.freeze(api), writable: false, configurable: false });
Object.defineProperty(window, '__tarnvaleSettle', {
  value: function (key, ok, value) {
    var v = plain(value);
    withBridge(function () { bridge.settle(String(key), !!ok, v); });
  },
  writable: false, configurable: false, enumerable: false
});
Object.defineProperty(window, '__tarnvaleDocument', { value: documentKey, writable: false, configurable: false, enumerable: false });
connect();
})();
)JS");
    }();
    return script;
}

// The line break after the body keeps a trailing // comment in it from swallowing the closing
// brace. Without the shim the script yields false, and the view fails the call on any non-string
// value.
QString asyncCallScript(const QString &body, const QString &callKey)
{
    // Answers the document's key once the body is under way; a body that
    // does not parse makes the whole script fail, which the caller reports
    // as an error.
    return QStringLiteral("(function () {\nvar settle = window.__tarnvaleSettle;\nif (!settle) return false;\nvar key = '")
        + callKey + QStringLiteral("';\n(async function () {\n") + body + QStringLiteral(R"JS(
})().then(function (value) { settle(key, true, value); },
          function (error) { settle(key, false, String(error === undefined ? 'undefined' : error)); });
return window.__tarnvaleDocument;
})()
)JS");
}

} // namespace tv::webview

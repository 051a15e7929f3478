#pragma once

// The scripts the web view puts into the shown page itself: the bridge shim
// (window.tarnvale.callHandler over QWebChannel, run at document creation in
// the main frame) and the wrapper of an asynchronous script call.

#include <QString>

namespace tv::webview {

// qwebchannel.js (Qt's resource) and the shim, in one closure.
QString bridgeUserScript();
// `body` as the body of an async function whose outcome is settled through
// the bridge under `callKey` (letters, digits and '-' only); the script's own
// value is the document's key once the body runs.
QString asyncCallScript(const QString &body, const QString &callKey);

} // namespace tv::webview

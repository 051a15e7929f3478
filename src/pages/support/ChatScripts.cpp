/*
 * Turns the chat setting, the account data and a picked file into the addresses, JSON and
 * JavaScript that the Chatwoot, Crisp and Salesmartly pages are given. chatTargetFor comes first
 * and decides which service's functions apply. For Chatwoot the data runs from chatwootAttributes
 * through chatwootMessages and chatwootIdentityScript into chatwootBridgeScript; for Crisp it runs
 * from crispSessionData into crispSetupScript. Values placed in a script are quoted by
 * jsStringLiteral or written as JSON. The C++ side keeps no state between calls: what has already
 * been installed is remembered in flags on the page's window object, so it lasts as long as the
 * document.
 */
#include "pages/support/ChatScripts.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "state/Providers.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

namespace tv::pages::support {

namespace {

// Fixed notation with a dot in any user locale, because QString::number formats in the C locale:
// 3.14159 gives "3.14".
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// Counts in units of 1024 * 1024 * 1024 bytes, so 1610612736 bytes give "1.50 GB". A negative
// count keeps its sign, which the remaining traffic in crispSessionData can need.
QString gigabytes(qint64 bytes)
{
    return twoDecimals(double(bytes) / 1073741824.0) + QStringLiteral(" GB");
}

// The amount is held in hundredths: 1234 becomes the currency symbol followed by "12.34".
QString money(qint64 cents)
{
    return state::currencySymbol() + twoDecimals(double(cents) / 100.0);
}

// The day is that of the machine's time zone, so the same second can give different dates on two
// machines.
QString localDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The file interceptor shared by the Crisp and Salesmartly pages: file
// inputs answer through the "selectFile" handler instead of the native
// dialog. `walkParents`: a click anywhere inside a file input counts;
// `labels`: a click on a label bound to a file input counts too.
QString fileInterceptor(const QString &prefix, bool walkParents, bool labels)
{
    // The script only defines functions; no click is caught until setupFileUpload runs, which the
    // calling scripts start by a timer. Its listeners use the capture phase so that they act
    // before the page's own handlers on the clicked element. isProcessing is cleared 5 s after a
    // choice ends, also after a cancel or an error; until then another caught click is stopped but
    // opens no dialog. The upper-case words are placeholders filled in below.
    QString js = QStringLiteral(R"JS(
var isProcessing = false;
var logPrefix = PREFIX;
function isFileInput(el) { return !!el && el.tagName === 'INPUT' && String(el.type).toLowerCase() === 'file'; }
async function handleFileSelection(input) {
  if (isProcessing) return;
  isProcessing = true;
  try {
    var result = await window.tarnvale.callHandler('selectFile');
    if (result && result.success && result.fileData) {
      var binary = atob(result.fileData);
      var bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      var file = new File([bytes], result.fileName, { type: result.mimeType, lastModified: Date.now() });
      var list = new DataTransfer();
      list.items.add(file);
      try { input.files = list.files; } catch (e) { Object.defineProperty(input, 'files', { value: list.files, writable: false, configurable: true }); }
      if (input.files !== list.files) Object.defineProperty(input, 'files', { value: list.files, writable: false, configurable: true });
      input.dispatchEvent(new Event('change', { bubbles: true }));
      input.dispatchEvent(new Event('input', { bubbles: true }));
    } else {
      console.log(logPrefix + ' File choice cancelled');
    }
  } catch (e) {
    console.error(logPrefix + ' File selection error:', e);
  } finally {
    setTimeout(function () { isProcessing = false; }, 5000);
  }
}
function stop(event) {
  event.preventDefault();
  event.stopPropagation();
  event.stopImmediatePropagation();
}
function setupFileUpload() {
  console.log(logPrefix + ' Setting up file upload interceptor...');
  var nativeClick = HTMLInputElement.prototype.click;
  HTMLInputElement.prototype.click = function () {
    if (isFileInput(this)) {
      if (!isProcessing) handleFileSelection(this);
      return;
    }
    return nativeClick.apply(this, arguments);
  };
  document.addEventListener('click', function (event) {
    var el = event.target;
    while (el && el !== document) {
      if (isFileInput(el)) {
        stop(event);
        if (!isProcessing) handleFileSelection(el);
        return false;
      }
      el = WALK ? el.parentNode : null;
    }
  }, true);
  if (LABELS) {
    document.addEventListener('click', function (event) {
      var label = event.target && event.target.closest ? event.target.closest('label[for]') : null;
      if (!label) return;
      var target = document.getElementById(label.getAttribute('for'));
      if (isFileInput(target)) {
        stop(event);
        if (!isProcessing) handleFileSelection(target);
        return false;
      }
    }, true);
  }
  var style = document.createElement('style');
  style.textContent = 'input[type="file"] { pointer-events: none !important; }';
  (document.head || document.documentElement).appendChild(style);
  console.log(logPrefix + ' File upload interceptor installed');
}
)JS");
    // The search is case sensitive, so logPrefix stays and only the bare PREFIX becomes a quoted
    // string. The inserted text is searched again for the next two words, so a prefix must not
    // contain WALK or LABELS.
    js.replace(QStringLiteral("PREFIX"), jsStringLiteral(prefix));
    // With false the loop ends after the clicked element itself; with true it climbs through the
    // parents up to the document.
    js.replace(QStringLiteral("WALK"), walkParents ? QStringLiteral("true") : QStringLiteral("false"));
    js.replace(QStringLiteral("LABELS"), labels ? QStringLiteral("true") : QStringLiteral("false"));
    return js;
}

} // namespace

// ---- launcher ------------------------------------------------------------------

ChatTarget chatTargetFor(const QString &setting)
{
    ChatTarget target;
    // Only a truly empty setting means no chat. A single space passes on and ends up as a Crisp
    // target.
    if (setting.isEmpty())
        return target;
    static const QString chatwootPrefix = QStringLiteral("chatwoot://");
    static const QString salesmartlyPrefix = QStringLiteral("salesmartly://");
    // The prefix is matched in any case and cut off by its length, so the rest of the setting
    // keeps its own spelling.
    if (setting.startsWith(chatwootPrefix, Qt::CaseInsensitive)) {
        QString rest = setting.mid(chatwootPrefix.size());
        // A server written with its scheme keeps it: "http://host:port/token".
        QString scheme;
        for (const QString &s : { QStringLiteral("https://"), QStringLiteral("http://") }) {
            if (rest.startsWith(s)) {
                scheme = s;
                rest = rest.mid(s.size());
                break;
            }
        }
        // The first part is the server and all later parts belong to the token: "host/a/b" gives
        // token "a/b". "host" alone is one part and therefore a format error.
        const QStringList parts = rest.split(QLatin1Char('/'));
        if (parts.size() < 2) {
            target.kind = ChatTarget::Kind::formatError;
            target.error = texts().chatwootConfigFormatError();
            return target;
        }
        target.kind = ChatTarget::Kind::chatwoot;
        // Without a written scheme the server is reached over https; plain http has to be spelled
        // out in the setting.
        target.server = (scheme.isEmpty() ? QStringLiteral("https://") : scheme) + parts[0];
        target.token = parts.mid(1).join(QLatin1Char('/'));
        return target;
    }
    if (setting.startsWith(salesmartlyPrefix, Qt::CaseInsensitive)) {
        QString address = setting.mid(salesmartlyPrefix.size());
        if (address.startsWith(QLatin1Char('/')))
            address.remove(0, 1);
        // "salesmartly:///" names no page either.
        if (address.isEmpty()) {
            target.kind = ChatTarget::Kind::formatError;
            target.error = texts().salesmartlyConfigFormatError();
            return target;
        }
        target.kind = ChatTarget::Kind::salesmartly;
        target.address = address;
        return target;
    }
    // Whatever matched neither prefix is taken whole as the website id, even text with some other
    // scheme; there is no format error on this path.
    target.kind = ChatTarget::Kind::crisp;
    target.token = setting;
    return target;
}

QString salesmartlyPageUrl(const QString &address)
{
    if (address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return address;
    return QStringLiteral("https://") + address;
}

// ---- shared --------------------------------------------------------------------

QString jsStringLiteral(const QString &text)
{
    // A JSON string is also a valid JavaScript string once the separators below are escaped. The
    // dump leaves non-ASCII characters as they are, and the replace handler puts a substitute
    // character for invalid UTF-8 where the default handler would throw.
    QString out = QString::fromStdString(Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace));
    // Line and paragraph separators end a line in older engines.
    out.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    out.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    // In JavaScript "\/" means "/", so the value is unchanged, but a text holding "</script>" can
    // no longer close a script element it is written into.
    out.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    return out;
}

QString chatPlatformName()
{
    // On Linux productType() names the distribution, such as "ubuntu", so Linux is recognised by
    // its kernel type instead. "osx" is the name older Qt versions give for macOS.
    const QString type = QSysInfo::productType();
    if (type == QLatin1String("macos") || type == QLatin1String("osx"))
        return QStringLiteral("macOS");
    if (type == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (QSysInfo::kernelType() == QLatin1String("linux"))
        return QStringLiteral("Linux");
    return QSysInfo::prettyProductName();
}

QString chatMimeType(const QString &fileName)
{
    // "photo.old.PNG" gives "png". A name without a dot gives an empty extension and so falls to
    // the general binary type, even if the whole name is "jpg".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    // For these four the extension is also the MIME subtype; "jpg" differs from "jpeg" and is
    // handled above.
    if (ext == QLatin1String("png") || ext == QLatin1String("gif") || ext == QLatin1String("webp") || ext == QLatin1String("bmp"))
        return QStringLiteral("image/") + ext;
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

QStringList chatFileExtensions()
{
    // Keep this list in step with chatMimeType: an extension added only here would be sent as
    // application/octet-stream.
    return { QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
             QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("pdf") };
}

// Failure is told in the returned map, not by an exception: "success" is false and "error" holds
// the text. tooLarge may be null; it separates the size refusal from an open error.
QVariantMap pickedFileAnswer(const QString &path, bool *tooLarge)
{
    // Reset first, so that a value left from an earlier call does not survive a success or an open
    // error.
    if (tooLarge)
        *tooLarge = false;
    const QFileInfo info(path);
    QVariantMap failure { { QStringLiteral("success"), false } };
    // Exactly 20971520 bytes still pass. A missing file reports size 0, gets past this check and
    // is answered by the failed open below.
    if (info.size() > chatMaxFileBytes) {
        if (tooLarge)
            *tooLarge = true;
        failure.insert(QStringLiteral("error"), texts().chatFileTooLarge());
        return failure;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure.insert(QStringLiteral("error"), file.errorString());
        return failure;
    }
    // Read no more than the limit, whatever the file grew to meanwhile.
    const QByteArray bytes = file.read(chatMaxFileBytes + 1);
    // The one byte asked for beyond the limit makes the excess visible: 20971521 bytes read mean
    // too large, 20971520 or fewer are within it.
    if (bytes.size() > chatMaxFileBytes) {
        if (tooLarge)
            *tooLarge = true;
        failure.insert(QStringLiteral("error"), texts().chatFileTooLarge());
        return failure;
    }
    // The key names are a contract with handleFileSelection in fileInterceptor, which tests
    // success and fileData and builds the File from fileName and mimeType. Base64 makes the data a
    // third longer: 20 MB become about 28 million characters. fileSize counts the bytes before
    // that encoding.
    return QVariantMap {
        { QStringLiteral("success"), true },
        { QStringLiteral("fileName"), info.fileName() },
        { QStringLiteral("fileData"), QString::fromLatin1(bytes.toBase64()) },
        { QStringLiteral("mimeType"), chatMimeType(info.fileName()) },
        { QStringLiteral("fileSize"), qint64(bytes.size()) },
    };
}

// ---- Chatwoot ------------------------------------------------------------------

QString chatwootWidgetUrl(const QString &server, const QString &token, const QString &locale)
{
    // The token is percent-encoded because it may hold slashes: "a/b" is sent as "a%2Fb". Server
    // and locale are joined in as they are, so they must already be fit for a URL.
    return server + QStringLiteral("/widget?website_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token))
        + QStringLiteral("&locale=") + locale;
}

Json chatwootAttributes(const std::optional<panel::UserInfo> &user, const std::optional<panel::SubscribeInfo> &sub,
                        const QDateTime &now)
{
    // Starts as an empty object rather than null. With neither user nor subscription it stays
    // empty, which chatwootMessages takes as the sign to send no attributes.
    Json out = Json::object();
    if (user) {
        out["platform"] = toStd(chatPlatformName());
        // A zero or negative balance is left out altogether, not sent as 0.00; the commission
        // follows the same rule.
        if (user->balance > 0)
            out["balance"] = toStd(money(user->balance));
        if (user->commissionBalance > 0)
            out["commission_balance"] = toStd(money(user->commissionBalance));
    }
    if (sub) {
        out["plan_name"] = toStd(sub->plan.name);
        QString expiry;
        // No expiry date means a plan that does not expire. A plan whose expiry equals the current
        // second still shows its date; the expired text starts one second later.
        if (!sub->expiredAt)
            expiry = texts().noExpired();
        else if (*sub->expiredAt < now.toSecsSinceEpoch())
            expiry = texts().expired() + u'!';
        else
            expiry = localDate(*sub->expiredAt);
        out["expired_at"] = toStd(expiry);
        out["transfer_enable"] = toStd(gigabytes(sub->transferEnable));
        // Used traffic is the sum of both counters, and crispSessionData computes it the same way.
        out["used_traffic"] = toStd(gigabytes(sub->u + sub->d));
    }
    return out;
}

QStringList chatwootMessages(const std::optional<panel::UserInfo> &user, const std::optional<panel::SubscribeInfo> &sub,
                             const QString &locale, const QDateTime &now)
{
    // The locale message is added in every case, so the list is never empty; the other two depend
    // on the data. The order here is the order in which the identity script posts them.
    QStringList out;
    if (user && !user->email.isEmpty()) {
        const QString name = user->email.section(QLatin1Char('@'), 0, 0);
        Json m = Json::object();
        m["event"] = "set-user";
        m["identifier"] = toStd(user->email);
        // A braced list of pairs that each start with a string becomes a JSON object here, not an
        // array.
        m["user"] = Json { { "name", toStd(name) }, { "email", toStd(user->email) } };
        out << QString::fromUtf8(dumpJson(m));
    }
    Json locales = Json::object();
    locales["event"] = "set-locale";
    locales["locale"] = toStd(locale);
    out << QString::fromUtf8(dumpJson(locales));
    const Json attributes = chatwootAttributes(user, sub, now);
    // True once a user or a subscription was given, so a user with an empty e-mail still sends
    // attributes although set-user is skipped.
    if (!attributes.empty()) {
        Json m = Json::object();
        m["event"] = "set-custom-attributes";
        m["customAttributes"] = attributes;
        out << QString::fromUtf8(dumpJson(m));
    }
    return out;
}

// Each message is escaped twice: it is already JSON text and is then quoted as a JavaScript
// string, so its quotes appear as \" in the line. The "chatwoot-widget:" prefix is the same one
// chatwootBridgeScript strips from messages coming the other way. An empty list gives an empty
// script.
QString chatwootIdentityScript(const QStringList &messages)
{
    QStringList lines;
    for (const QString &m : messages)
        lines << QStringLiteral("window.postMessage(") + jsStringLiteral(QStringLiteral("chatwoot-widget:") + m)
                + QStringLiteral(");");
    return lines.join(QLatin1Char('\n'));
}

QString chatwootStartScript()
{
    // Lets the page call postMessage before the bridge is in place without an error; what is
    // posted to this stub is dropped. An object already there is kept, whereas
    // chatwootBridgeScript later replaces whatever it finds.
    return QStringLiteral("if (!window.ReactNativeWebView) { window.ReactNativeWebView = { postMessage: function () {} }; }");
}

QString chatwootBridgeScript(const QString &identityScript)
{
    // The window flag makes a second run in the same document return at once, so identityRan is
    // not reset and the identity is posted once. The identity script travels as a quoted string
    // and runs through an indirect eval, which gives it global scope. A message that is not JSON
    // is ignored, and an error in the identity script is logged without reaching the widget's
    // postMessage call.
    return QStringLiteral(R"JS(
if (window._chatwootBridgeInstalled) return true;
window._chatwootBridgeInstalled = true;
var identityScript = IDENTITY;
var identityRan = false;
window.ReactNativeWebView = {
  postMessage: function (data) {
    try {
      var raw = typeof data === 'string' ? data : JSON.stringify(data);
      if (raw.indexOf('chatwoot-widget:') === 0) raw = raw.slice('chatwoot-widget:'.length);
      var message = JSON.parse(raw);
      if (message && message.event === 'loaded' && !identityRan) {
        identityRan = true;
        setTimeout(function () {
          try { (0, eval)(identityScript); } catch (e) { console.error('[Chatwoot] user script error:', e); }
        }, 200);
      }
    } catch (e) {}
  }
};
return true;
)JS")
        .replace(QStringLiteral("IDENTITY"), jsStringLiteral(identityScript));
}

// ---- Crisp ---------------------------------------------------------------------

Json crispSessionData(const std::optional<panel::SubscribeInfo> &sub, const QString &appVersion, const QDateTime &)
{
    // Values are written as texts, numbers included, so the plan id and the reset day are
    // converted too. Without a subscription only the platform and the program version are sent.
    Json out = Json::object();
    out["platform"] = toStd(chatPlatformName());
    out["app_version"] = toStd(appVersion);
    if (sub) {
        out["plan_name"] = toStd(sub->plan.name);
        out["plan_id"] = toStd(QString::number(sub->plan.id));
        // A past expiry stays a plain date here, where chatwootAttributes writes the expired text.
        out["expired_at"] = toStd(sub->expiredAt ? localDate(*sub->expiredAt) : texts().noExpired());
        out["transfer_enable"] = toStd(gigabytes(sub->transferEnable));
        out["used_traffic"] = toStd(gigabytes(sub->u + sub->d));
        // Not cut off at zero: with 10 GB allowed and 12 GB used this gives "-2.00 GB", and the
        // percentage below gives "120.00%".
        out["remaining_traffic"] = toStd(gigabytes(sub->transferEnable - sub->u - sub->d));
        // A plan with a transfer limit of 0 would divide by zero, so it counts as 0 percent used.
        const double percent = sub->transferEnable == 0 ? 0.0 : double(sub->u + sub->d) / double(sub->transferEnable) * 100.0;
        out["usage_percentage"] = toStd(twoDecimals(percent) + u'%');
        if (sub->resetDay)
            out["reset_day"] = toStd(QString::number(*sub->resetDay));
    }
    return out;
}

QString crispEmbedUrl(const QString &webBase, const QString &websiteId)
{
    // Encoding keeps an "&" or "#" in the id from ending the parameter.
    return webBase + QStringLiteral("/chat/embed/?website_id=") + QString::fromLatin1(QUrl::toPercentEncoding(websiteId));
}

QString crispInitializedCheck()
{
    // The "|| false" turns the undefined value of a fresh document into a real boolean. setupCrisp
    // sets the flag last, so true means that its setup went through in this document.
    return QStringLiteral("return window.crispInitialized || false;");
}

// The parts are joined into one async function that is called at once, which keeps the
// interceptor's names out of the page's global scope. init passes the data to setupCrisp and
// throws if that returns false, so the failure reaches the caller. The interceptor is installed 2
// s after a successful setup.
QString crispSetupScript(const QString &websiteId, const QString &name, const QString &email, const Json &sessionData,
                         const QString &clientUrl)
{
    // $crisp and the website id have to exist before the client script is added, because the
    // client reads them when it starts. An empty e-mail or name is skipped. If the loader fails,
    // crispInitialized stays unset, "onLoad" is not called and a later run can try again.
    QString js = QStringLiteral(R"JS(
window.CRISP_RUNTIME_CONFIG = { lock_maximized: true, cross_origin_cookies: true };
async function setupCrisp(data) {
  try {
    if (window.crispInitialized) return true;
    window.$crisp = [];
    window.CRISP_WEBSITE_ID = data.webid;
    await new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = CLIENT_URL;
      script.async = true;
      script.onload = function () { resolve(); };
      script.onerror = function () { reject(new Error('the Crisp client did not load')); };
      (document.head || document.documentElement).appendChild(script);
    });
    if (data.email) window.$crisp.push(['set', 'user:email', [data.email]]);
    if (data.name) window.$crisp.push(['set', 'user:nickname', [data.name]]);
    if (data.session_data) window.$crisp.push(['set', 'session:data', [Object.entries(data.session_data)]]);
    window.$crisp.push(['on', 'message:received', function (message) {
      if (message && message.content) window.tarnvale.callHandler('onAgentMessage', message.content);
    }]);
    window.crispInitialized = true;
    window.tarnvale.callHandler('onLoad');
    return true;
  } catch (e) {
    console.error('Crisp initialization error:', e);
    return false;
  }
}
)JS");
    // Done while js holds only the fixed text above, so a name or id that happens to contain
    // CLIENT_URL is not altered.
    js.replace(QStringLiteral("CLIENT_URL"), jsStringLiteral(clientUrl));
    // Values are joined in, never substituted, so a value cannot reach into another.
    js += QStringLiteral("return await (async function () {\n") + fileInterceptor(QStringLiteral("[Crisp]"), false, false)
        + QStringLiteral("\nasync function init() {\n  try {\n    var data = { webid: ") + jsStringLiteral(websiteId)
        + QStringLiteral(", name: ") + jsStringLiteral(name) + QStringLiteral(", email: ") + jsStringLiteral(email)
        + QStringLiteral(", session_data: ") + QString::fromUtf8(dumpJson(sessionData)) + QStringLiteral(" };")
        + QStringLiteral(R"JS(
    var ok = await setupCrisp(data);
    if (!ok) throw new Error('Crisp initialization failed');
    setTimeout(setupFileUpload, 2000);
    return true;
  } catch (e) {
    console.error('Crisp setup error:', e);
    throw e;
  }
}
return await init();
})();
)JS");
    return js;
}

// ---- Salesmartly ---------------------------------------------------------------

QString salesmartlyUploadPatch()
{
    // Form-data uploads made with the request object carry
    // "X-Requested-With"; fetch is left as the browser has it (credentials
    // stay the caller's or the browser's default).
    return QStringLiteral(R"JS((function () {
  if (window._salesmartlyXhrPatched) return;
  window._salesmartlyXhrPatched = true;
  var NativeXHR = window.XMLHttpRequest;
  function PatchedXHR() {
    var real = new NativeXHR();
    var nativeSend = real.send;
    return new Proxy(real, {
      get: function (target, prop) {
        if (prop === 'send') {
          return function (body) {
            if (typeof FormData !== 'undefined' && body instanceof FormData) {
              try { target.setRequestHeader('X-Requested-With', 'XMLHttpRequest'); } catch (e) {}
            }
            return nativeSend.call(target, body);
          };
        }
        var value = target[prop];
        return typeof value === 'function' ? value.bind(target) : value;
      },
      set: function (target, prop, value) { target[prop] = value; return true; }
    });
  }
  PatchedXHR.prototype = NativeXHR.prototype;
  ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (k) { PatchedXHR[k] = NativeXHR[k]; });
  window.XMLHttpRequest = PatchedXHR;
})();)JS");
}

QString salesmartlyInstalledCheck()
{
    // Reads the flag that salesmartlyInterceptorScript sets; a document without it answers false,
    // not undefined.
    return QStringLiteral("return window._salesmartlyFileInterceptorInstalled || false;");
}

QString salesmartlyInterceptorScript()
{
    // Unlike the Crisp page, clicks inside a file input's ancestors chain and on bound labels are
    // caught as well. The flag is set at once although the interceptor starts 1.5 s later, so a
    // check made in between already answers true. The script does not test the flag itself: ask
    // salesmartlyInstalledCheck first, since a second run would add the listeners again.
    return fileInterceptor(QStringLiteral("[Salesmartly]"), true, true) + QStringLiteral(R"JS(
setTimeout(setupFileUpload, 1500);
window._salesmartlyFileInterceptorInstalled = true;
if (window.tarnvale) window.tarnvale.callHandler('onLoad');
return true;
)JS");
}

} // namespace tv::pages::support

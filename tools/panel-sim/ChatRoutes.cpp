// The customer-service chat stand-ins: pages that behave, as far as the
// client can tell, like the three outside chat services.
//
//   GET  /widget?website_token=..&locale=..   Chatwoot-like widget: posts
//        "chatwoot-widget:{"event":"loaded"}" to window.ReactNativeWebView
//        (three times, 0.6, 0.9 and 1.5 s after its load) and lists the
//        "chatwoot-widget:" messages it receives (window.__received)
//   GET  /crisp/chat/embed/?website_id=..       Crisp-like embed page
//   GET  /crisp/client/l.js                    Crisp-like client: runs the
//        $crisp queue (window.__crispCommands), shows a chat box with a file
//        input (id "crisp-file"); window.__crispAgentSays(text) plays an
//        agent's message
//   GET  /salesmartly/chat                     Salesmartly-like page: a file
//        input (id "visible-file"), a hidden one (id "hidden-file") behind a
//        label (id "attach-label"); a chosen file is uploaded as form data
//        through XMLHttpRequest to POST /salesmartly/upload (recorded)
//
// State key "chat_service" ("chatwoot", "crisp" or "salesmartly", also the
// command-line switch --chat) sets the "crisp" field of every served JSON
// document that has one to that stand-in (a developer's run: the client's
// Crisp hosts are pointed at {{base}}/crisp with TARNVALE_CRISP_BASE).

#include "PanelSim.h"

namespace tv::sim {

namespace {

// Sets just the content type and the body, so the status is the one a default-built SimReply
// carries. The callers pass plain character arrays, which QByteArray copies up to the first NUL; a
// page text must therefore not contain one.
SimReply page(const QByteArray &contentType, const QByteArray &body)
{
    SimReply r;
    r.headers = { { "Content-Type", contentType } };
    r.body = body;
    return r;
}

// Each of the three posts tests for window.ReactNativeWebView anew, so a bridge that appears after
// 0.7 s misses the first and still gets the other two; a client must accept "loaded" more than
// once. What follows the prefix has to be valid JSON, because a parse error ends the listener
// before the message reaches window.__received. A message {"event":"x","locale":"en"} adds the
// line "widget received x en"; textContent keeps markup in it from being interpreted.
const char chatwootWidget[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Chatwoot stand-in</title>
<style>
body { font: 15px sans-serif; margin: 0; background: #f4f6fb; color: #1f2d3d; }
header { background: #1f93ff; color: #fff; padding: 18px 16px; }
header b { font-size: 18px; }
#log { padding: 12px; }
.msg { background: #fff; border-radius: 10px; padding: 10px 12px; margin: 8px 0; box-shadow: 0 1px 2px rgba(0,0,0,.12); }
.me { background: #e8f3ff; }
footer { position: fixed; bottom: 0; left: 0; right: 0; padding: 10px; background: #fff; border-top: 1px solid #dde3ea; }
footer input[type=text] { width: 70%; padding: 8px; border: 1px solid #ccd; border-radius: 6px; }
</style></head>
<body>
<header><b>Support</b><div>We typically reply in a few minutes</div></header>
<div id="log"><div class="msg">Hi there! How can we help you today?</div></div>
<footer><input type="text" placeholder="Type your message..."> <input id="file" type="file"></footer>
<script>
window.__received = [];
window.addEventListener('message', function (event) {
  if (typeof event.data !== 'string' || event.data.indexOf('chatwoot-widget:') !== 0) return;
  var message = JSON.parse(event.data.slice('chatwoot-widget:'.length));
  window.__received.push(message);
  var line = document.createElement('div');
  line.className = 'msg me';
  line.textContent = 'widget received ' + message.event + (message.locale ? ' ' + message.locale : '')
    + (message.identifier ? ' ' + message.identifier : '');
  document.getElementById('log').appendChild(line);
});
function postLoaded() {
  if (window.ReactNativeWebView) window.ReactNativeWebView.postMessage('chatwoot-widget:' + JSON.stringify({ event: 'loaded' }));
}
window.addEventListener('load', function () {
  setTimeout(postLoaded, 600);
  setTimeout(postLoaded, 900);
  setTimeout(postLoaded, 1500);
});
</script></body></html>
)HTML";

// Holds no script of its own, so it shows the waiting line until the client script runs in it. The
// element with id "log" must stay: that script looks it up, empties it and appends its lines
// there.
const char crispEmbed[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Crisp stand-in</title>
<style>
body { font: 15px sans-serif; margin: 0; background: #fff; color: #1c293b; }
header { background: #1972f5; color: #fff; padding: 18px 16px; }
#log { padding: 12px; }
.msg { background: #f1f4f8; border-radius: 10px; padding: 10px 12px; margin: 8px 0; }
</style></head>
<body><header><b>Chat with us</b><div>The team is online</div></header>
<div id="log"><div class="msg">Waiting for the chat client...</div></div>
</body></html>
)HTML";

// The order matters: the queued array is picked up before window.$crisp is replaced by an object
// whose push runs a command at once, then the queue is replayed, so commands from before and after
// loading both land in __crispCommands in order. The log is emptied after the replay, so a "Signed
// in as" line stays visible only for an email set later. The script needs the body and its "log"
// element to exist already. A later "message:received" handler replaces the earlier one.
const char crispClient[] = R"JS((function () {
  var queued = Array.isArray(window.$crisp) ? window.$crisp : [];
  window.__crispCommands = [];
  function say(text) {
    var line = document.createElement('div');
    line.className = 'msg';
    line.textContent = text;
    document.getElementById('log').appendChild(line);
  }
  function run(command) {
    window.__crispCommands.push(command);
    if (command[0] === 'on' && command[1] === 'message:received') window.__crispOnMessage = command[2];
    if (command[0] === 'set' && command[1] === 'user:email') say('Signed in as ' + command[2][0]);
  }
  window.$crisp = { push: run };
  queued.forEach(run);
  var log = document.getElementById('log');
  log.innerHTML = '';
  say('Hello! Ask us anything.');
  var box = document.createElement('div');
  box.style.cssText = 'position:fixed;bottom:0;left:0;right:0;padding:10px;border-top:1px solid #dde3ea;background:#fff';
  box.innerHTML = '<input type="text" placeholder="Compose your message..." style="width:65%;padding:8px">'
    + ' <input id="crisp-file" type="file">';
  document.body.appendChild(box);
  document.getElementById('crisp-file').addEventListener('change', function (event) {
    var file = event.target.files[0];
    if (file) { window.__crispFile = { name: file.name, size: file.size, type: file.type }; say('Sent ' + file.name); }
  });
  window.__crispAgentSays = function (text) {
    say(text);
    if (window.__crispOnMessage) window.__crispOnMessage({ content: text });
  };
})();
)JS";

// Both inputs share one upload function, and the label's "for" lets a click on it open the input
// that is not displayed. A cancelled choice leaves no file and sends nothing. onload runs for any
// completed response, an error status included, so window.__uploaded.status has to be checked;
// after a network failure __uploaded is not set by that upload.
const char salesmartlyPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Salesmartly stand-in</title>
<style>
body { font: 15px sans-serif; margin: 0; background: #f7f7fb; color: #222; }
header { background: #5b4cf5; color: #fff; padding: 18px 16px; }
main { padding: 12px; }
.msg { background: #fff; border-radius: 10px; padding: 10px 12px; margin: 8px 0; box-shadow: 0 1px 2px rgba(0,0,0,.1); }
label { display: inline-block; padding: 8px 12px; border-radius: 6px; background: #ecebff; cursor: pointer; }
</style></head>
<body><header><b>Online service</b><div>Salesmartly stand-in</div></header>
<main>
<div class="msg">Welcome! Send us a picture of the problem.</div>
<p><input type="file" id="visible-file"></p>
<p><label for="hidden-file" id="attach-label">Attach a file</label><input type="file" id="hidden-file" style="display:none"></p>
<div id="status" class="msg">No file sent yet</div>
</main>
<script>
function upload(event) {
  var file = event.target.files[0];
  if (!file) return;
  var form = new FormData();
  form.append('file', file);
  var request = new XMLHttpRequest();
  request.open('POST', '/salesmartly/upload');
  request.onload = function () {
    window.__uploaded = { name: file.name, size: file.size, type: file.type, status: request.status };
    document.getElementById('status').textContent = 'Sent ' + file.name + ' (' + file.size + ' bytes)';
  };
  request.send(form);
}
document.getElementById('visible-file').addEventListener('change', upload);
document.getElementById('hidden-file').addEventListener('change', upload);
</script></body></html>
)HTML";

} // namespace

// Works on a copy and leaves the given document as it was, so a changed state key takes effect on
// the next call. Only a "crisp" field at the top level counts; one nested deeper is not looked
// for.
Json PanelSim::chatSetting(const Json &document) const
{
    // The end test has to come before the iterator is used, and the string test before
    // get<std::string>(), which throws on another JSON type.
    const auto service = m_state.find("chat_service");
    if (service == m_state.end() || !service->is_string() || !document.is_object() || !document.contains("crisp"))
        return document;
    const std::string name = service->get<std::string>();
    Json out = document;
    if (name == "chatwoot")
        out["crisp"] = "chatwoot://" + base().toStdString() + "/sim-chatwoot-token";
    else if (name == "salesmartly")
        out["crisp"] = "salesmartly://" + base().toStdString() + "/salesmartly/chat";
    else if (name == "crisp")
        out["crisp"] = "sim-crisp-website";
    return out;
}

// An empty result means that the request is for none of these pages, which is distinct from an
// error reply. The pages are served whatever the request method; only the upload checks it.
std::optional<SimReply> PanelSim::chatPage(const SimRequest &request)
{
    const QString &path = request.path;
    // The comparison is exact, so the path must come without its query, such as the website_token.
    if (path == QLatin1String("/widget"))
        return page("text/html; charset=utf-8", chatwootWidget);
    // Exact matching is also why the form without the closing slash is listed separately.
    if (path == QLatin1String("/crisp/chat/embed/") || path == QLatin1String("/crisp/chat/embed"))
        return page("text/html; charset=utf-8", crispEmbed);
    if (path == QLatin1String("/crisp/client/l.js"))
        return page("application/javascript; charset=utf-8", crispClient);
    if (path == QLatin1String("/salesmartly/chat"))
        return page("text/html; charset=utf-8", salesmartlyPage);
    // "bytes" counts the whole request body, with the form data's boundaries and part headers, so
    // it is larger than the file size the page shows. The page reads only the status of this
    // reply. Another method on this path falls through to the empty result.
    if (path == QLatin1String("/salesmartly/upload") && request.method == "POST")
        return SimReply::json(200, Json { { "ok", true }, { "bytes", request.body.size() } });
    return std::nullopt;
}

} // namespace tv::sim

// The support side of the panel stand-in: notices, the knowledge base (per
// language) and tickets whose answers arrive a while after the user wrote.
//
// State keys (all optional; the defaults below serve a developer's run):
//   "notices"            the "/user/notice/fetch" list
//   "knowledge"          {"<language>": {"<category>": [article, ..]}} where an
//                        article has "id", "title", "body", "sort", "show",
//                        "created_at", "updated_at"; the list answers the
//                        items (id, category, title, updated_at), "?id=" the
//                        whole article. A language not held falls back to "en".
//   "ticket_reply_ms"    how long after a user's reply or new ticket the
//                        service's answer arrives (default 4000; below 0: never)
//   "ticket_reply_text"  what the service answers
//   "ticket_answers"     {"reply"|"close"|"save": value} the "data" those
//                        operations answer instead of true (false, a text, ..)
//   users[i]."tickets"   the user's tickets, each with its "message" list;
//                        "is_me" is kept as stored
//
// Faults (a status, a replaced body, a slow or dropped answer) come from the
// control endpoint "/__sim/fault" like every other route's.

#include "PanelSim.h"

#include <QDateTime>

namespace tv::sim {

namespace {

// Gives a copy, or the fallback when the key is missing or null or `j` isn't an object. Handlers
// that only read use it; those that change a ticket need ticketOf or operator[] to reach the
// stored value.
Json member(const Json &j, const char *key, const Json &fallback = nullptr)
{
    if (!j.is_object())
        return fallback;
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? fallback : *it;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Takes the optional directly from a form field, so a missing field and an unreadable number both
// give the fallback. The default of -1 lies outside the ids that the save route hands out, which
// start at 100.
qint64 numberOf(const std::optional<QString> &text, qint64 fallback = -1)
{
    bool ok = false;
    const qint64 n = text.value_or(QString()).toLongLong(&ok);
    return ok ? n : fallback;
}

// Covers the forms a client has to render: HTML with an image, Markdown with a list and a link,
// and a notice whose "show" is 0. The flag itself comes both as a number and as a boolean. Times
// count back from now, so the notices look recent on each start.
Json defaultNotices()
{
    const qint64 now = nowSeconds();
    return Json::array({
        Json { { "id", 3 },
               { "title", "Scheduled maintenance" },
               { "content",
                 "<p>Nodes in <b>Tokyo</b> restart tonight at 02:00&nbsp;UTC.</p><p><img src=\"{{base}}/img/missing.png\" "
                 "alt=\"map\"></p>" },
               { "img_url", "{{base}}/img/banner-1.png" },
               { "show", 1 },
               { "tags", Json::array({ "OpenClash" }) },
               { "created_at", now - 3600 } },
        Json { { "id", 2 },
               { "title", "New plans" },
               { "content", "## Yearly plans\n\n- **20 %** off\n- More traffic\n\nSee [the shop](https://www.example.com/)." },
               { "img_url", "{{base}}/img/missing-banner.png" },
               { "show", true },
               { "tags", Json::array() },
               { "created_at", now - 86400 * 3 } },
        Json {
            { "id", 1 }, { "title", "Hidden" }, { "content", "never listed" }, { "show", 0 }, { "created_at", now - 86400 * 9 } },
    });
}

// Builds an article whose age is given in seconds since its last update; creation is set one day
// before that. With 1800 it was updated half an hour ago and created 88200 seconds ago. The id
// doubles as the sort value.
Json article(qint64 id, const char *title, const char *body, qint64 updatedAgo)
{
    const qint64 now = nowSeconds();
    return Json { { "id", id },
                  { "title", title },
                  { "body", body },
                  { "sort", id },
                  { "show", 1 },
                  { "created_at", now - updatedAgo - 86400 },
                  { "updated_at", now - updatedAgo } };
}

// The bodies mix Markdown with a table, HTML and bare lines, so each kind of rendering can be
// tried. Ids don't repeat across languages: 1 to 4, 11 to 13 and 21. The category names are the
// object keys, and the fetch route copies them into the answers.
Json defaultKnowledge()
{
    Json en = Json::object();
    en["Getting started"] = Json::array({
        article(1, "Install the client",
                "# Install the client\n\n1. Download the package.\n2. Open it.\n3. Log in with your e-mail.\n\n"
                "| System | Package |\n|---|---|\n| macOS | `.dmg` |\n| Linux | `.deb` |\n\n> Keep the app updated.",
                1800),
        article(2, "Choose a node", "Open **Proxies**, pick a group, then tap a node.\n\nColour of a fast node: `#2e7d32`.",
                5 * 3600),
    });
    en["Troubleshooting"] = Json::array({
        article(3, "Cannot connect",
                "<h2>Cannot connect</h2><p>Check the <a href=\"https://www.example.com/status\">status page</a> and try "
                "another node.</p>",
                3 * 86400),
        article(4, "Slow speed", "Try another node\nTest the delay\nRestart the core\nContact support", 10 * 86400),
    });
    Json ja = Json::object();
    ja["はじめに"] = Json::array({
        article(11, "クライアントのインストール", "# インストール\n\n1. パッケージをダウンロード\n2. 開く\n3. メールでログイン",
                1800),
        article(12, "ノードの選び方", "**プロキシ**を開き、グループを選んでノードをタップします。", 5 * 3600),
    });
    ja["トラブルシューティング"] = Json::array({
        article(13, "接続できない", "<p><a href=\"https://www.example.com/status\">状態ページ</a>を確認してください。</p>",
                3 * 86400),
    });
    Json zh = Json::object();
    zh["入门"] = Json::array({
        article(21, "安装客户端", "# 安装\n\n1. 下载安装包\n2. 打开\n3. 使用邮箱登录", 1800),
    });
    // The keys are matched exactly against the "language" of the request, so "zh-CN" finds the
    // Chinese book but "zh" gets the English one.
    return Json { { "en", en }, { "ja", ja }, { "zh-CN", zh } };
}

} // namespace

// Sets the default support data and registers the routes. A ticket's answer is queued when the
// user writes and added to the ticket by a later request once its time has come; no timer is
// involved.
void PanelSim::registerSupportRoutes()
{
    // Values already stored under these keys are overwritten, so custom ones must be set after
    // this call.
    m_state["notices"] = defaultNotices();
    m_state["knowledge"] = defaultKnowledge();
    m_state["ticket_reply_ms"] = 4000;
    m_state["ticket_reply_text"] = "Thanks for writing. We are looking into it.";

    auto withUser = [this](std::function<SimReply(Json & user, const SimRequest &r)> handler) {
        return [this, handler](const SimRequest &r) {
            const int index = userOfRequest(r);
            if (index < 0)
                return SimReply::message(403, QStringLiteral("未登录或登陆已过期"));
            Json &user = users()[size_t(index)];
            // Due answers are added before the handler runs, so a ticket fetch already shows them.
            // It also has to come first because it appends to message lists, which could
            // invalidate pointers a handler had taken into them.
            deliverTicketAnswers(user);
            return handler(user, r);
        };
    };
    // Looks up the configured result of an operation on each call, so it can be changed between
    // requests. A missing or null entry gives true, which the handlers take as leave to do the
    // real work.
    auto answer = [this](const char *operation) -> Json {
        const Json answers = member(m_state, "ticket_answers", Json::object());
        return member(answers, operation, true);
    };

    route("GET", "/user/notice/fetch", withUser([this](Json &, const SimRequest &) {
              // The default notices contain "{{base}}", and substitute is applied at answer time.
              // The stored list keeps its placeholders because member() hands over a copy.
              return SimReply::data(substitute(member(m_state, "notices", Json::array())));
          }));

    // Serves two shapes: with "id" one full article, without it an overview by category that
    // leaves out the bodies.
    route("GET", "/user/knowledge/fetch", withUser([this](Json &, const SimRequest &r) {
              const QString language = r.query.queryItemValue(QStringLiteral("language"));
              const Json all = member(m_state, "knowledge", Json::object());
              Json book = member(all, language.toStdString().c_str());
              // Covers a language that is missing as well as one whose entry isn't an object. If
              // "en" is missing too, the empty object gives an empty list instead of an error.
              if (!book.is_object())
                  book = member(all, "en", Json::object());
              if (r.query.hasQueryItem(QStringLiteral("id"))) {
                  const qint64 id = numberOf(r.query.queryItemValue(QStringLiteral("id")));
                  // Articles are grouped by category, so finding an id means going through each
                  // group.
                  for (auto it = book.begin(); it != book.end(); ++it) {
                      for (const Json &a : *it) {
                          // The comparison is between JSON values: a stored id of 3 matches, but
                          // the text "3" doesn't. Seeded ids must be numbers.
                          if (member(a, "id", -1) == Json(id)) {
                              Json full = a;
                              // The stored article doesn't hold its category or language; both are
                              // added to the copy. The language is the one requested, even when
                              // the English book stood in for it.
                              full["category"] = it.key();
                              full["language"] = language.toStdString();
                              return SimReply::data(substitute(full));
                          }
                      }
                  }
                  return SimReply::message(500, QStringLiteral("文章不存在"));
              }
              Json data = Json::object();
              for (auto it = book.begin(); it != book.end(); ++it) {
                  Json items = Json::array();
                  for (const Json &a : *it)
                      items.push_back(Json { { "id", member(a, "id") },
                                             { "category", it.key() },
                                             { "title", member(a, "title", "") },
                                             { "updated_at", member(a, "updated_at") } });
                  // The answer keeps the grouping, and a category without articles appears with an
                  // empty array.
                  data[it.key()] = items;
              }
              return SimReply::data(data);
          }));

    // Without "id" the whole list goes out, message lists included; with it, one ticket object. An
    // unreadable id becomes -1 and normally ends in the error.
    route("GET", "/user/ticket/fetch", withUser([](Json &user, const SimRequest &r) {
              const Json tickets = member(user, "tickets", Json::array());
              if (!r.query.hasQueryItem(QStringLiteral("id")))
                  return SimReply::data(tickets);
              const qint64 id = numberOf(r.query.queryItemValue(QStringLiteral("id")));
              for (const Json &t : tickets) {
                  if (member(t, "id", -1) == Json(id))
                      return SimReply::data(t);
              }
              return SimReply::message(500, QStringLiteral("工单不存在"));
          }));

    // Creates a ticket with the user's first message and queues the service's answer to it. The
    // input is checked before the configured result is consulted, so an empty subject gives 422
    // whatever "ticket_answers" holds.
    route("POST", "/user/ticket/save", withUser([this, answer](Json &user, const SimRequest &r) {
              const QString subject = r.field(QStringLiteral("subject")).value_or(QString());
              const QString message = r.field(QStringLiteral("message")).value_or(QString());
              // A missing or unreadable level becomes 0 rather than an error.
              const qint64 level = numberOf(r.field(QStringLiteral("level")), 0);
              if (subject.trimmed().isEmpty() || message.trimmed().isEmpty())
                  return SimReply::message(422, QStringLiteral("工单主题或内容不能为空"));
              const Json data = answer("save");
              // A configured result other than true is returned at once, so no ticket is created
              // and no answer is queued.
              if (data != Json(true))
                  return SimReply::data(data);
              if (!user["tickets"].is_array())
                  user["tickets"] = Json::array();
              qint64 id = 100;
              // The new id is one above the highest, and at least 100: an empty list gives 100,
              // and ids 100 and 104 give 105. get() throws for an id that isn't a number, so
              // seeded ids have to be numeric.
              for (const Json &t : user["tickets"])
                  id = std::max(id, member(t, "id", 0).get<qint64>() + 1);
              const qint64 now = nowSeconds();
              Json ticket { { "id", id },          { "user_id", 1 },      { "subject", subject.toStdString() },
                            { "level", level },    { "status", 0 },       { "reply_status", 0 },
                            { "created_at", now }, { "updated_at", now }, { "message", Json::array() } };
              // Message ids are derived from the ticket: ticket 100 starts with 100000, and later
              // messages add the list's length, so the next is 100001. A ticket would need a
              // thousand messages to reach the ids of the next one.
              ticket["message"].push_back(Json { { "id", id * 1000 },
                                                 { "user_id", 1 },
                                                 { "ticket_id", id },
                                                 { "message", message.toStdString() },
                                                 { "created_at", now },
                                                 { "updated_at", now },
                                                 { "is_me", true } });
              // The newest ticket goes first. This shifts the others, which is why queued answers
              // refer to tickets by id and not by pointer.
              user["tickets"].insert(user["tickets"].begin(), ticket);
              scheduleTicketAnswer(user, id);
              return SimReply::data(true);
          }));

    // Appends a message to an open ticket. The checks run from the ticket to its status to the
    // text, so an empty message to a closed ticket reports the closed ticket.
    route("POST", "/user/ticket/reply", withUser([this, answer](Json &user, const SimRequest &r) {
              const qint64 id = numberOf(r.field(QStringLiteral("id")));
              const QString message = r.field(QStringLiteral("message")).value_or(QString());
              Json *ticket = ticketOf(user, id);
              if (!ticket)
                  return SimReply::message(500, QStringLiteral("工单不存在"));
              if (member(*ticket, "status", 0) != Json(0))
                  return SimReply::message(500, QStringLiteral("工单已关闭"));
              if (message.trimmed().isEmpty())
                  return SimReply::message(422, QStringLiteral("消息不能为空"));
              const Json data = answer("reply");
              // As with saving, a configured result skips the change: the message isn't stored and
              // no answer follows.
              if (data != Json(true))
                  return SimReply::data(data);
              const qint64 now = nowSeconds();
              Json &messages = (*ticket)["message"];
              if (!messages.is_array())
                  messages = Json::array();
              // The size is read before the message is added. On ticket 100 with one message this
              // gives 100001.
              messages.push_back(Json { { "id", id * 1000 + qint64(messages.size()) },
                                        { "user_id", 1 },
                                        { "ticket_id", id },
                                        { "message", message.toStdString() },
                                        { "created_at", now },
                                        { "updated_at", now },
                                        { "is_me", true } });
              (*ticket)["reply_status"] = 0;
              (*ticket)["updated_at"] = now;
              // Each reply queues its own answer, so two quick replies bring two answers.
              scheduleTicketAnswer(user, id);
              return SimReply::data(true);
          }));

    route("POST", "/user/ticket/close", withUser([answer](Json &user, const SimRequest &r) {
              const qint64 id = numberOf(r.field(QStringLiteral("id")));
              Json *ticket = nullptr;
              // Searches directly instead of through ticketOf, since this handler doesn't capture
              // `this`. A user without tickets has a null here, and looping over null does
              // nothing.
              for (Json &t : user["tickets"]) {
                  if (member(t, "id", -1) == Json(id))
                      ticket = &t;
              }
              if (!ticket)
                  return SimReply::message(500, QStringLiteral("工单不存在"));
              const Json data = answer("close");
              // A configured result leaves the ticket open. Otherwise status 1 makes the reply
              // route refuse further messages and deliverTicketAnswers drop answers still queued.
              // Closing a closed ticket succeeds again and renews its update time.
              if (data != Json(true))
                  return SimReply::data(data);
              (*ticket)["status"] = 1;
              (*ticket)["updated_at"] = nowSeconds();
              return SimReply::data(true);
          }));
}

// Gives access to the stored ticket for changes, or null if the id is unknown. The pointer holds
// until the user's ticket list changes. A missing list is created as an empty array, so the search
// can run on a new user.
Json *PanelSim::ticketOf(Json &user, qint64 id)
{
    if (!user["tickets"].is_array())
        user["tickets"] = Json::array();
    for (Json &t : user["tickets"]) {
        if (member(t, "id", -1) == Json(id))
            return &t;
    }
    return nullptr;
}

// Queues an answer in the user's "pending_answers"; deliverTicketAnswers turns it into a message
// later.
void PanelSim::scheduleTicketAnswer(Json &user, qint64 ticketId)
{
    const qint64 after = member(m_state, "ticket_reply_ms", 4000).get<qint64>();
    // Nothing is queued for a negative delay. With 0 the answer is due at once but still appears
    // with the user's next support request, as delivery has already run for the current one.
    if (after < 0)
        return;
    if (!user["pending_answers"].is_array())
        user["pending_answers"] = Json::array();
    // The due time is in milliseconds of m_clock: a message written at 12000 with a delay of 4000
    // is due at 16000. It is fixed here, so changing "ticket_reply_ms" later doesn't affect
    // answers already queued.
    user["pending_answers"].push_back(Json { { "ticket_id", ticketId }, { "due_ms", m_clock.elapsed() + after } });
}

// Goes through the queue once, turns due entries into messages from the service and keeps the
// rest. withUser calls it before each support handler.
void PanelSim::deliverTicketAnswers(Json &user)
{
    Json &pending = user["pending_answers"];
    // A user who hasn't written yet has a null here, so there is nothing to deliver.
    if (!pending.is_array())
        return;
    Json later = Json::array();
    for (const Json &p : pending) {
        // An entry due at 16000 is kept at 15999 and delivered at 16000.
        if (member(p, "due_ms", 0).get<qint64>() > m_clock.elapsed()) {
            later.push_back(p);
            continue;
        }
        const qint64 id = member(p, "ticket_id", -1).get<qint64>();
        Json *ticket = ticketOf(user, id);
        // An answer to a ticket that is gone or closed is dropped: it goes neither into the ticket
        // nor into `later`.
        if (!ticket || member(*ticket, "status", 0) != Json(0))
            continue;
        const qint64 now = nowSeconds();
        Json &messages = (*ticket)["message"];
        if (!messages.is_array())
            messages = Json::array();
        // User id 0 and a false "is_me" mark the message as the service's. The text is read now
        // rather than when the answer was queued, so a changed "ticket_reply_text" applies to
        // answers still waiting.
        messages.push_back(Json { { "id", id * 1000 + qint64(messages.size()) },
                                  { "user_id", 0 },
                                  { "ticket_id", id },
                                  { "message", member(m_state, "ticket_reply_text", "") },
                                  { "created_at", now },
                                  { "updated_at", now },
                                  { "is_me", false } });
        (*ticket)["reply_status"] = 1;
        (*ticket)["updated_at"] = now;
    }
    // Replaced after the loop, because the loop is still reading `pending`. Delivered and dropped
    // entries disappear here, which keeps an answer from arriving twice.
    pending = later;
}

} // namespace tv::sim

// The chat pages' states over a recording web view, in virtual time: the
// retry schedules (2, 4, 6 s), the error views and their Retry buttons, an
// injection failure counted as a failed load, identity only to https
// Chatwoot servers, and the launcher's messages.

#include "base/Clock.h"
#include "l10n/AppLocalizations.h"
#include "pages/support/ChatPages.h"
#include "pages/support/ChatwootChatPage.h"
#include "pages/support/CrispChatPage.h"
#include "pages/support/SalesmartlyChatPage.h"
#include "panel/RemoteAppConfig.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "webview/WebViewModule.h"
#include "widgets/Buttons.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace tv::pages::support;

namespace {

// A web view that records what the page asks of it; the test plays the page.
class FakeView final : public QWidget, public webview::WebView
{
public:
    explicit FakeView(QWidget *parent)
        : QWidget(parent)
    {
    }
    QWidget *widget() override { return this; }
    // Only records the address. Nothing is loaded, so a page stays in its loading state until the
    // test calls loadFinished or loadFailed on the view.
    void load(const QUrl &url) override { loads << url; }
    // Gives the last address asked for, so a test can report a result for exactly the page that
    // was requested.
    QUrl url() const override { return loads.isEmpty() ? QUrl() : loads.last(); }
    // Answers at once with an invalid value and records nothing; the checks on injected scripts
    // look at callAsyncJavaScript.
    void runJavaScript(const QString &, std::function<void(const QVariant &)> done) override
    {
        if (done)
            done(QVariant());
    }
    void setZoomFactor(double) override { }
    double zoomFactor() const override { return 1; }
    void setUserAgent(const QString &ua) override { userAgent = ua; }
    void addUserScript(const QString &source) override { userScripts << source; }
    // The callback runs before this returns, so when loadFinished comes back to the test the page
    // has already dealt with the result. An empty error means the script ran.
    void callAsyncJavaScript(const QString &body, std::function<void(const QVariant &, const QString &)> done) override
    {
        calls << body;
        if (done)
            done(answer, error);
    }
    // A reload is counted apart from load(), which lets the tests tell a reload of the same view
    // from a view made anew.
    void reload() override { ++reloads; }
    void addScriptHandler(const QString &name, Handler handler) override { handlers.insert(name, std::move(handler)); }
    void removeScriptHandler(const QString &name) override { handlers.remove(name); }

    QList<QUrl> loads;
    QString userAgent;
    QStringList userScripts;
    QStringList calls;
    QVariant answer = false;
    QString error;
    int reloads = 0;
    QHash<QString, Handler> handlers;
};

// What the view factory has made, and the script result it gives to the next view. The guarded
// pointers turn null when a page deletes its view, while the list keeps its length, so made.size()
// still counts all views since the last reset.
struct Views
{
    QList<QPointer<FakeView>> made;
    QVariant answer = false;
    QString error;
    FakeView *last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};

// An absent button and a hidden one both give an empty text. isHidden() looks only at the button's
// own state, so the result does not depend on whether its parents are shown.
QString retryLabel(QWidget *page)
{
    auto *button = page->findChild<widgets::KitButton *>(QStringLiteral("retryButton"));
    return button && !button->isHidden() ? button->text() : QString();
}

// Reads the text from the widget itself, so the tests see what is displayed and not only the
// page's own errorText().
QString errorLabel(QWidget *page)
{
    auto *label = page->findChild<QLabel *>(QStringLiteral("errorText"));
    return label ? label->text() : QString();
}

} // namespace

// A test makes a page, takes the view the page asked for from views, and plays the browser by
// calling loadFailed or loadFinished on it. Retry timers run on the virtual clock, so waits of
// seconds pass at once. The fields are shared by all tests, so a test that changes the seam has to
// put it back.
class TestChatPages : public QObject
{
    Q_OBJECT

    VirtualClock clock;
    Views views;
    state::RecordingUserMessages messages;
    // Holds the services the pages use. Changing a field through "->" is followed by apply(), here
    // and in each test that swaps a service.
    tv::test::TestAppServices seam;

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        seam->clock = &clock;
        seam->messages = &messages;
        // The script result is copied when the view is made. Setting views.error or views.answer
        // later does not reach an existing view; a test must then change the view itself.
        seam->createWebView = [this](QWidget *parent, QString *) -> webview::WebView * {
            auto *view = new FakeView(parent);
            view->answer = views.answer;
            view->error = views.error;
            views.made << view;
            return view;
        };
        // Answers without waiting for anything. "site-1" is the website id the Crisp tests expect
        // in the address and in the upload info.
        seam->remoteConfig = []() -> QCoro::Task<panel::RemoteAppConfig> {
            panel::RemoteAppConfig config;
            config.crisp = QStringLiteral("site-1");
            co_return config;
        };
        seam.apply();
    }

    // Runs before every test and every data row. It clears the views and messages, but not the
    // clock, the cached remote config or the seam, so tests restore those themselves.
    void init()
    {
        views = Views {};
        messages.clear();
    }

    // Chatwoot: a failing main frame is reloaded after 2, 4 and 6 s; the
    // fourth failure shows "Loading failed: ..." with Retry, which starts a
    // fresh view.
    void chatwootRetries()
    {
        ChatwootChatPage page(QStringLiteral("https://chat.example"), QStringLiteral("tok"), std::nullopt, std::nullopt);
        page.show();
        // The same pointer serves for all three reloads, because this page reloads its view
        // instead of replacing it. After the fourth failure the page gives the view up and the
        // pointer must not be used again.
        FakeView *view = views.last();
        QVERIFY(view);
        QCOMPARE(view->loads.value(0).toString(), QStringLiteral("https://chat.example/widget?website_token=tok&locale=en"));
        QCOMPARE(view->userScripts.size(), 1);
        const int waits[] = { 2000, 4000, 6000 };
        for (int i = 0; i < 3; ++i) {
            view->loadFailed(view->url(), QStringLiteral("ConnectionError"), QStringLiteral("refused"));
            QVERIFY(page.isLoading());
            QVERIFY(page.isCovered());
            // One millisecond short of the delay nothing may have happened yet; the next
            // millisecond brings the reload. Together the two checks fix the delay exactly.
            clock.advance(waits[i] - 1);
            QCOMPARE(view->reloads, i);
            clock.advance(1);
            QCOMPARE(view->reloads, i + 1);
        }
        // The three retries are used up, so this failure ends in the error view, with no timer
        // left running and no view held.
        view->loadFailed(view->url(), QStringLiteral("ConnectionError"), QStringLiteral("refused"));
        QCOMPARE(page.errorText().value_or(QString()), QStringLiteral("Loading failed: refused"));
        QCOMPARE(errorLabel(&page), QStringLiteral("Loading failed: refused"));
        QCOMPARE(retryLabel(&page), QStringLiteral("Retry"));
        QCOMPARE(clock.pendingTimers(), 0);
        QVERIFY(!page.view());

        // Retry by hand starts from the beginning: a second view and a count of 0, so the new view
        // has its own three automatic retries.
        page.retry();
        QCOMPARE(views.made.size(), 2);
        QVERIFY(!page.errorText());
        QCOMPARE(page.retryCount(), 0);
        // A load stop installs the bridge and uncovers the page.
        views.last()->loadFinished(views.last()->url());
        QVERIFY(!page.isLoading());
        QVERIFY(!page.isCovered());
        // One script went in after the load stop, and the marker in its text shows that it was the
        // bridge.
        QCOMPARE(views.last()->calls.size(), 1);
        QVERIFY(views.last()->calls[0].contains(QLatin1String("_chatwootBridgeInstalled")));
    }

    // A bridge that cannot be installed counts as a failed load, not as loaded.
    void chatwootInjectionFailure()
    {
        // Has to be set before the page is made, because the factory copies it into the new view.
        views.error = QStringLiteral("the script could not run");
        ChatwootChatPage page(QStringLiteral("https://chat.example"), QStringLiteral("tok"), std::nullopt, std::nullopt);
        page.show();
        // The load itself succeeds and only the script fails. The page must stay in its loading
        // state and count one retry, with the first delay of 2 s running.
        views.last()->loadFinished(views.last()->url());
        QVERIFY(page.isLoading());
        QCOMPARE(page.retryCount(), 1);
        QCOMPARE(clock.pendingTimers(), 1);
        clock.advance(2000);
        QCOMPARE(views.last()->reloads, 1);
    }

    // Identity and account data only to an https server.
    void chatwootIdentityOnlyOverHttps_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("identity");
        // The two rows differ in the scheme that matters: even a local address gets no identity
        // over plain http.
        QTest::newRow("https") << u"https://chat.example"_s << true;
        QTest::newRow("http") << u"http://127.0.0.1:9"_s << false;
    }

    void chatwootIdentityOnlyOverHttps()
    {
        QFETCH(QString, server);
        QFETCH(bool, identity);
        panel::UserInfo user;
        user.email = QStringLiteral("me@example.com");
        user.balance = 100;
        ChatwootChatPage page(server, QStringLiteral("t"), user, std::nullopt);
        page.show();
        QCOMPARE(page.sendsIdentity(), identity);
        views.last()->loadFinished(views.last()->url());
        // The bridge carries the identity script in its text, so searching it for the e-mail shows
        // whether account data would reach the server.
        const QString bridge = views.last()->calls.value(0);
        QCOMPARE(bridge.contains(QLatin1String("me@example.com")), identity);
        // The language is not personal, so it is sent in both cases; this also shows that the
        // bridge was not simply left empty.
        QVERIFY(bridge.contains(QLatin1String("set-locale")));
    }

    // Crisp and Salesmartly: each failure shows the error view at once, with
    // "Retry (n/3)" while fewer than 3 retries ran, and a fresh view after
    // 2, 4 and 6 s; the button after the first error restarts the count.
    void errorViewRetries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("crisp") << u"crisp"_s;
        QTest::newRow("salesmartly") << u"salesmartly"_s;
    }

    void errorViewRetries()
    {
        QFETCH(QString, kind);
        std::unique_ptr<ChatPageBase> page;
        if (kind == QLatin1String("crisp"))
            page = std::make_unique<CrispChatPage>(std::nullopt, std::nullopt);
        else
            page = std::make_unique<SalesmartlyChatPage>(QStringLiteral("chat.example/x"));
        // Drops a config that may be cached, so the website id comes from the seam and is
        // "site-1".
        panel::setCachedRemoteConfig(std::nullopt);
        page->show();
        QTRY_VERIFY(views.last()); // Crisp finds its website id first
        if (kind == QLatin1String("crisp"))
            QCOMPARE(views.last()->loads.value(0).toString(), crispWebBase() + QStringLiteral("/chat/embed/?website_id=site-1"));
        else
            QCOMPARE(views.last()->userAgent,
                     QString::fromLatin1(
                         "Mozilla/5.0 (iPhone; CPU iPhone OS 14_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                         "Version/14.0 Mobile/15E148 Safari/604.1"));
        const int waits[] = { 2000, 4000, 6000 };
        // The label names the next retry: after the first failure the count is 1 and the button
        // reads 2/3. After the third failure no button is shown, although the last automatic retry
        // is still to come after 6 s.
        const QStringList labels = { QStringLiteral("Retry (2/3)"), QStringLiteral("Retry (3/3)"), QString() };
        for (int i = 0; i < 3; ++i) {
            views.last()->loadFailed(views.last()->url(), QStringLiteral("ConnectionError"), QStringLiteral("down"));
            QCOMPARE(errorLabel(page.get()), QStringLiteral("加载错误 (ConnectionError): down"));
            QCOMPARE(retryLabel(page.get()), labels[i]);
            // While the error is shown the page has no view, which is why each retry has to make a
            // new one instead of reloading.
            QVERIFY(!page->view());
            // Taken after the failure, so the two comparisons below see only what the clock sets
            // off.
            const int made = views.made.size();
            clock.advance(waits[i] - 1);
            QCOMPARE(views.made.size(), made);
            clock.advance(1);
            QCOMPARE(views.made.size(), made + 1);
            QVERIFY(page->view());
        }
        // The third automatic retry fails too: the error stays, no button.
        views.last()->loadFailed(views.last()->url(), QStringLiteral("ConnectionError"), QStringLiteral("down"));
        QCOMPARE(retryLabel(page.get()), QString());
        QCOMPARE(clock.pendingTimers(), 0);
        // The first view and three automatic retries make four.
        QCOMPARE(views.made.size(), 4);
    }

    void retryButtonRestartsCount()
    {
        SalesmartlyChatPage page(QStringLiteral("chat.example/x"));
        page.show();
        views.last()->loadFailed(views.last()->url(), QStringLiteral("HttpError"), QStringLiteral("500"));
        QCOMPARE(page.retryCount(), 1);
        // Pressed while the 2 s timer is still running. The retry must cancel that timer, or a
        // third view would replace the new one soon after.
        page.retry();
        QCOMPARE(page.retryCount(), 0);
        QCOMPARE(page.loadState(), SalesmartlyChatPage::LoadState::loading);
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(views.made.size(), 2);
        // Loaded: the interceptor goes in once; a second load stop in the same
        // document only marks it loaded.
        views.last()->loadFinished(views.last()->url());
        QCOMPARE(page.loadState(), SalesmartlyChatPage::LoadState::loaded);
        // With the answer false the first load stop runs two scripts. Once the answer is true, as
        // if the interceptor were already in the document, the second load stop runs one more,
        // which makes three.
        QCOMPARE(views.last()->calls.size(), 2);
        views.last()->answer = true;
        views.last()->loadFinished(views.last()->url());
        QCOMPARE(views.last()->calls.size(), 3);
        QVERIFY(!page.isCovered());
    }

    // The file picker answers only the chat's own origin. A chat whose own
    // origin is empty (the setting "salesmartly://https://") answers no one:
    // not a request without an origin, nor one from another.
    void fileRequestsOnlyFromTheChatOrigin_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("answered");
        QTest::newRow("own origin") << u"chat.example/x"_s << u"https://chat.example"_s << true;
        QTest::newRow("another origin") << u"chat.example/x"_s << u"https://evil.example"_s << false;
        QTest::newRow("no origin") << u"chat.example/x"_s << QString() << false;
        // Here both origins are empty and therefore equal, so comparing them is not enough: an
        // empty origin of its own must be refused before the comparison.
        QTest::newRow("empty own, none asked") << u"https://"_s << QString() << false;
        QTest::newRow("empty own, another asked") << u"https://"_s << u"https://evil.example"_s << false;
    }

    void fileRequestsOnlyFromTheChatOrigin()
    {
        QFETCH(QString, address);
        QFETCH(QString, origin);
        QFETCH(bool, answered);
        int picks = 0;
        const auto previous = seam->openFile;
        // Counts how often the picker is opened and reports that nothing was chosen, so no file is
        // needed.
        seam->openFile = [&](QWidget *, const QStringList &) -> std::optional<QString> {
            ++picks;
            return std::nullopt;
        };
        seam.apply();
        SalesmartlyChatPage page(address);
        page.show();
        QVERIFY(views.last());
        auto handler = views.last()->handlers.value(QStringLiteral("selectFile"));
        QVERIFY(handler);
        // Starts as a valid value, so a refused row passes only if the handler really replies, and
        // replies with an invalid value.
        QVariant answer = QStringLiteral("unset");
        handler(origin, {}, [&](const QVariant &a) { answer = a; });
        // Restored before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the lambda refers to local variables.
        seam->openFile = previous;
        seam.apply();
        QCOMPARE(picks, answered ? 1 : 0);
        // Refused: no answer at all; asked: the picker's "nothing chosen".
        QCOMPARE(answer.isValid(), answered);
    }

    // Crisp: the user data goes only to the embed page's origin.
    void crispUploadInfoOnlyToItsOrigin()
    {
        panel::UserInfo user;
        user.email = QStringLiteral("me@example.com");
        CrispChatPage page(user, std::nullopt);
        page.show();
        QTRY_VERIFY(views.last());
        auto handler = views.last()->handlers.value(QStringLiteral("UploadInfo"));
        QVERIFY(handler);
        QVariant answer = QStringLiteral("unset");
        // The reply to a foreign origin is an invalid value, so it holds no part of the user data.
        handler(QStringLiteral("https://evil.example"), {}, [&](const QVariant &a) { answer = a; });
        QVERIFY(!answer.isValid());
        // The same handler and the same page, now asked from the page's own origin: the answer is
        // JSON text with the e-mail and the website id.
        handler(page.chatOrigin(), {}, [&](const QVariant &a) { answer = a; });
        const Json info = parseJson(answer.toString().toUtf8());
        QCOMPARE(fromStd(info.at("email").get<std::string>()), QStringLiteral("me@example.com"));
        QCOMPARE(fromStd(info.at("webid").get<std::string>()), QStringLiteral("site-1"));
        QVERIFY(views.last()->handlers.contains(QStringLiteral("selectFile")));
    }

    // Crisp without a website id: "Loading failed: No found subscription"
    // with Retry, which asks again.
    void crispWithoutWebsiteId()
    {
        // With nothing cached the page has to ask for the config, and the counter shows how often
        // it does.
        panel::setCachedRemoteConfig(std::nullopt);
        int asked = 0;
        QString answer;
        const auto previous = seam->remoteConfig;
        // The id is read through a reference at each call: empty the first time, "site-2" after
        // the test changes it.
        seam->remoteConfig = [&]() -> QCoro::Task<panel::RemoteAppConfig> {
            ++asked;
            panel::RemoteAppConfig config;
            config.crisp = answer;
            co_return config;
        };
        seam.apply();
        CrispChatPage page(std::nullopt, std::nullopt);
        page.show();
        QTRY_COMPARE(asked, 1);
        QTRY_COMPARE(errorLabel(&page), QStringLiteral("Loading failed: No found subscription"));
        QCOMPARE(retryLabel(&page), QStringLiteral("Retry"));
        // Without an id there is no address to load, so no view may have been made.
        QVERIFY(views.made.isEmpty());
        answer = QStringLiteral("site-2");
        // Asks a second time on the same page. This time an id comes back, so the page goes on to
        // make its view.
        page.loadWebsiteId();
        QTRY_COMPARE(asked, 2);
        QTRY_VERIFY(views.last());
        QCOMPARE(page.websiteId().value_or(QString()), QStringLiteral("site-2"));
        seam->remoteConfig = previous;
        seam.apply();
    }

    void launcherMessages_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("page");
        // In each row either the message or the page is empty: the launcher shows a message or
        // opens a chat, never both.
        QTest::newRow("none") << QString() << u"No found subscription"_s << QString();
        QTest::newRow("bad chatwoot") << u"chatwoot://x"_s << u"Chatwoot configuration format error"_s << QString();
        QTest::newRow("bad salesmartly") << u"salesmartly://"_s << u"Salesmartly configuration format error"_s << QString();
        QTest::newRow("chatwoot") << u"chatwoot://c.example/t"_s << QString() << u"ChatwootChatPage"_s;
        QTest::newRow("salesmartly") << u"salesmartly://c.example/x"_s << QString() << u"SalesmartlyChatPage"_s;
        QTest::newRow("crisp") << u"site-9"_s << QString() << u"CrispChatPage"_s;
    }

    void launcherMessages()
    {
        QFETCH(QString, setting);
        QFETCH(QString, snack);
        QFETCH(QString, page);
        panel::RemoteAppConfig config;
        config.crisp = setting;
        // The launcher takes the setting from the cached config, so the row's value is put there
        // before it is called.
        panel::setCachedRemoteConfig(config);
        auto *nav = new widgets::Navigator;
        auto *content = new QWidget;
        nav->setContent(content);
        nav->resize(900, 700);
        widgets::Navigator::setAppNavigator(nav);
        nav->show();
        openCustomerService(content, false);
        QCOMPARE(messages.snacks.isEmpty() ? QString() : messages.snacks.last().text, snack);
        QWidget *opened = nullptr;
        // Searches all widgets of the process by object name, since the launcher does not hand
        // back the page it opened. A chat page left over from elsewhere would be found as well.
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName().endsWith(QLatin1String("ChatPage")))
                opened = w;
        QCOMPARE(opened ? opened->objectName() : QString(), page);
        // Unset before the delete, so that the app navigator never points to a deleted object.
        widgets::Navigator::setAppNavigator(nullptr);
        delete nav;
        panel::setCachedRemoteConfig(std::nullopt);
    }
};

// Widgets need a full QApplication, so this test uses QTEST_MAIN.
QTEST_MAIN(TestChatPages)
#include "tst_chat_pages.moc"

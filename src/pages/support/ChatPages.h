#pragma once

// The customer-service chats: the launcher that reads the `crisp` setting of
// the remote configuration, and the Chatwoot, Crisp and Salesmartly pages,
// each a web view (the late web-view module) with its scripts, a cover while
// it loads, an error view and automatic retries after 2, 4 and 6 s.
//
// What the chats reach outside (the clock, the file dialog, the web view,
// the remote configuration, the account data) comes through
// controller::AppServices. The pages talk to the shown page only through
// webview::WebView. User data
// (e-mail, balances, plan) goes to a Chatwoot server only over https, and
// the script handlers answer files and user data only to the chat's own
// origin. GUI thread only; a page is owned by its sheet.

#include "base/Clock.h"
#include "base/Json.h"
#include "panel/AccountData.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace tv::state {
class UserMessages;
}
namespace tv::webview {
class WebView;
}

namespace tv::pages::support {

// The Crisp service: its web host (the chat embed page) and its client
// loader. The build settings TV_CRISP_WEB_BASE and TV_CRISP_CLIENT_URL, or a
// stand-in on a loopback address named by TARNVALE_CRISP_BASE (development
// runs and tests; any other address there is ignored and logged).
QString crispWebBase();
QString crispClientUrl();

// The launcher: the chat the `crisp` setting names, in a side sheet of 450
// (or a page) titled "Online customer service"; a missing or malformed
// setting shows its message instead. `withUserData`: the "My" page's
// account data goes to the chat (the login page gives none).
void openCustomerService(const QWidget *context, bool withUserData);

// The common frame: the web view's holder, the white cover with a spinner,
// the error view, the retry timer.
class ChatPageBase : public QWidget
{
    Q_OBJECT
public:
    ~ChatPageBase() override;

    webview::WebView *view() const { return m_view; }
    std::optional<QString> errorText() const { return m_errorText; }
    int retryCount() const { return m_retryCount; }
    bool isCovered() const;
    // The origin the page's handlers answer ("https://host[:port]").
    QString chatOrigin() const { return m_origin; }

Q_SIGNALS:
    // After every change of the shown state.
    void stateChanged();

protected:
    ChatPageBase(const QString &objectName, QWidget *parent);

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    virtual void start() = 0;

    // A fresh web view in the holder (the old one goes); none when the
    // module cannot be loaded (*error set).
    webview::WebView *makeView(QString *error);
    void dropView();
    void showCover(bool on, bool withText);
    // The error view with its text; a Retry button labelled `retryLabel`
    // when `onRetry` is given.
    void showError(const QString &text, const QString &retryLabel, std::function<void()> onRetry);
    // The error view of a page with counted retries: the error text (or
    // "Loading failed") and, while fewer than three were used, a "Retry (n/3)"
    // button running `retry` (not after the page went).
    void showCountedRetryError(std::function<void()> retry);
    void showContent();
    Clock &clock();
    void startRetryTimer(qint64 delayMs, std::function<void()> action);
    void cancelRetryTimer();
    void debug(const QString &line);
    // Registers "selectFile" on the view: the file dialog through the seam,
    // answered only to the chat's origin. `errorPrefix` starts the debug line of a failure.
    void addSelectFileHandler(const QString &errorPrefix);

    QString m_origin;
    std::optional<QString> m_errorText;
    int m_retryCount = 0;
    bool m_started = false;
    int m_maxViewWidth = 0; // 0: the full width

private:
    webview::WebView *m_view = nullptr;
    QWidget *m_holder;
    QWidget *m_cover;
    QLabel *m_coverText;
    QWidget *m_errorView = nullptr;
    QWidget *m_errorHost;
    QStackedLayout *m_stack;
    Clock::TimerId m_retryTimer = 0;
    Clock *m_clock = nullptr;
};

class ChatwootChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    ChatwootChatPage(QString server, QString token, std::optional<panel::UserInfo> user, std::optional<panel::SubscribeInfo> sub,
                     QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QString widgetUrl() const;
    // Whether the user's data goes to this server (https only).
    bool sendsIdentity() const;
    void retry();

protected:
    void start() override;

private:
    void createView();
    void onLoadStop();
    void onLoadError(const QString &description);
    void onLoaded();
    void onError(const QString &text);

    QString m_server;
    QString m_token;
    std::optional<panel::UserInfo> m_user;
    std::optional<panel::SubscribeInfo> m_sub;
    bool m_loading = true;
};

class CrispChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    enum class LoadState { initial, loading, loaded, error };

    CrispChatPage(std::optional<panel::UserInfo> user, std::optional<panel::SubscribeInfo> sub, QWidget *parent = nullptr);
    ~CrispChatPage() override;

    std::optional<QString> websiteId() const { return m_websiteId; }
    LoadState loadState() const { return m_loadState; }
    QString embedUrl() const;
    QString name() const { return m_name; }
    QString email() const { return m_email; }
    Json sessionData() const { return m_session; }
    // The Retry button of the error view (only while fewer than 3 retries ran).
    void retry();
    void loadWebsiteId();

protected:
    void start() override;

private:
    QCoro::Task<> loadWebsiteIdTask();
    void beginLoad();
    void createView();
    void onLoadStop();
    void onLoadError(const QString &text);
    void setLoaded();
    void redraw();

    std::optional<panel::SubscribeInfo> m_sub;
    QString m_name;
    QString m_email;
    Json m_session;
    std::optional<QString> m_websiteId;
    std::optional<QString> m_pageError; // the website id could not be found
    LoadState m_loadState = LoadState::initial;
    bool m_loadStarted = false;
};

class SalesmartlyChatPage : public ChatPageBase
{
    Q_OBJECT
public:
    enum class LoadState { initial, loading, loaded, error };

    explicit SalesmartlyChatPage(QString address, QWidget *parent = nullptr);
    ~SalesmartlyChatPage() override;

    LoadState loadState() const { return m_loadState; }
    QString pageUrl() const { return m_url; }
    void retry();

protected:
    void start() override;

private:
    void beginLoading();
    void createView();
    void onLoadStop();
    void onLoadError(const QString &text);
    void redraw();

    QString m_url;
    LoadState m_loadState = LoadState::initial;
};

} // namespace tv::pages::support

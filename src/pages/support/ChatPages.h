#pragma once

// The customer-service chats: the launcher that reads the `crisp` setting of
// the remote configuration, and the frame of the Chatwoot, Crisp and
// Salesmartly pages (each in a file of its own): a web view (the late web-view
// module) with its scripts, a cover while it loads, an error view and
// automatic retries after 2, 4 and 6 s.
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
class QUrl;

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
    // The load of a page with counted retries (Crisp, Salesmartly).
    enum class LoadState { initial, loading, loaded, error };

    ~ChatPageBase() override;

    LoadState loadState() const { return m_loadState; }

    webview::WebView *view() const { return m_view; }
    std::optional<QString> errorText() const { return m_errorText; }
    int retryCount() const { return m_retryCount; }
    bool isCovered() const;
    // The origin the page's handlers answer ("https://host[:port]").
    QString chatOrigin() const { return m_origin; }
    // Whether a request from `origin` is the chat's own. A chat whose address
    // has no http(s) origin answers no one (an empty origin matches nothing,
    // not even a request that carries none).
    bool isChatOrigin(const QString &origin) const { return !m_origin.isEmpty() && origin == m_origin; }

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
    // A page with counted retries after a change of its load: the counted
    // error view after a failure, else the cover while loading.
    void showLoadState(bool failed, bool loading, std::function<void()> retry);
    void showContent();
    Clock &clock();
    // The automatic retries of a failed load: the first after 2 s, the second
    // after 4 s, the third after 6 s. Schedules the next one to run `again`
    // (not after the page went) and says so; false once the three were used.
    bool scheduleRetry(std::function<void()> again);
    // The user's Retry: false once the three were used (the button is gone
    // by then); else the pending retry is cancelled and the count starts over.
    bool restartRetries();
    void cancelRetryTimer();
    void debug(const QString &line);
    // Registers "selectFile" on the view: the file dialog through the seam,
    // answered only to the chat's origin. `errorPrefix` starts the debug line of a failure.
    void addSelectFileHandler(const QString &errorPrefix);
    // "scheme://host[:port]" of an http(s) address; empty for anything else.
    static QString originOf(const QUrl &url);

    // ---- the load of a page with counted retries (Crisp, Salesmartly)
    // A fresh view under the cover for a load: its finished load runs
    // onLoadStop, its failed one loadFailed; none when the module cannot be
    // loaded (then the load has failed with why).
    webview::WebView *beginViewLoad();
    // The page's own steps once its load finished.
    virtual void onLoadStop() {}
    // Loads the page again (the automatic retries and the user's Retry).
    virtual void reload() {}
    // The load failed with `text`: the error view, and the next automatic retry.
    virtual void loadFailed(const QString &text);
    // The user's Retry (only while fewer than three retries ran).
    void retryLoad();
    // Loaded, or loading again, unless the load failed meanwhile.
    void markLoaded();
    void markLoading();
    // The shown state after a change of the load.
    void redrawLoad();

    LoadState m_loadState = LoadState::initial;

    QString m_origin;
    std::optional<QString> m_errorText;
    static constexpr int maxRetries = 3;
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

} // namespace tv::pages::support

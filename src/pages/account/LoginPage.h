#pragma once

// The login page, the first route ("/" and "/login"). While open it makes sure
// a panel host is known (retrying on its own 2, 4, 8, 16 and 32 seconds after
// failed checks), restores the remembered account, tries auto login with the
// stored token, and offers the form, offline mode and the customer-service chat.

#include "base/Clock.h"
#include "pages/account/AccountFormat.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QLabel;
class QCheckBox;
class QScrollArea;

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::account {

class LoginPageState : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRetries = 5;

    // `context` is the page (navigation and snack bars start from it).
    explicit LoginPageState(QWidget *context = nullptr, QObject *parent = nullptr);
    ~LoginPageState() override;

    QString email;
    QString password;
    bool isLoading = false;
    bool isCheckingConfig = false;
    bool showConfigPanel = true;
    bool obscurePassword = true;
    bool autoLoginChecked = false;
    bool rememberMeChecked = false;
    std::optional<QString> errorMessage;
    ConfigErrorKind errorKind = ConfigErrorKind::other;
    bool isAutoLoggingIn = false;
    bool autoLoginDone = false;
    bool configReady = false;
    bool savedLoginLoaded = false;
    bool canUseOfflineMode = false;
    int retryCount = 0;
    bool isAutoRetrying = false;
    std::optional<int> retryCountdown;
    bool isActive = true;
    // The form's field messages of the last validation.
    std::optional<QString> emailError;
    std::optional<QString> passwordError;

    QCoro::Task<> init();
    QCoro::Task<> restoreSavedLogin();
    QCoro::Task<> checkConfig(bool reset = false);
    void scheduleRetry();
    void cancelAutoRetry();
    QCoro::Task<> retryConfigNow();
    QCoro::Task<> tryAutoLogin();
    QCoro::Task<> submitLogin();
    QCoro::Task<> enterOfflineMode();
    void openCustomerService();

    // The two boxes are never both ticked.
    void setAutoLogin(bool on);
    void setRememberMe(bool on);
    // The countdown pill's text while a countdown runs.
    std::optional<QString> pillText() const;
    // The customer-service button is offered.
    bool customerServiceShown() const;

    // The page is being released: every pending continuation becomes a no-op.
    void dispose();

Q_SIGNALS:
    void changed();
    // Only the countdown moved (a second passed): the pill's text changes,
    // nothing else does.
    void countdownChanged();

private:
    void tick();
    void afterLoginNow(bool replacePage);
    QPointer<QWidget> m_context;
    Clock *m_clock;
    Clock::TimerId m_retryTimer = 0;
};

class LoginPage : public QWidget
{
    Q_OBJECT

public:
    // Starts the page's state (init) unless `start` is false (tests drive it).
    explicit LoginPage(QWidget *parent = nullptr, bool start = true);
    ~LoginPage() override;

    LoginPageState *state() const { return m_state; }
    bool wideLayout() const { return m_wide; }

    static constexpr int wideBreakpoint = 600;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Builds the page for the current state. A page inside a window that is
    // not shown yet is built when it is shown, so that the state's first
    // changes at start-up cost one build instead of one each.
    void rebuild();
    // Fits the built content to the page's size.
    void relayout();
    QWidget *buildForm(bool wide);
    QWidget *buildConfigPanel();
    QWidget *buildTopBar();

    LoginPageState *m_state;
    bool m_wide = false;
    QWidget *m_content = nullptr;
    bool m_buildPending = false;
    QPointer<QWidget> m_top;
    QPointer<QLineEdit> m_emailField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<QLabel> m_pillText; // the countdown's text, while it shows
};

} // namespace tv::pages::account

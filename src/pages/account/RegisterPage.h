#pragma once

// The register page ("/register") and the reset password page
// ("/reset_password"): the guest configuration's rules (e-mail code, invite
// code, allowed domains), the e-mail code with its 60-second countdown, and
// the requests. After registering, the account is remembered (e-mail and
// password, as "Remember me" keeps them)
// and logged in, and "/home" replaces every page.

#include "base/Clock.h"
#include "base/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace tv::pages::account {

class AccountField;

// The send-code countdown both pages share: 60 down to 0 one second apart,
// "Send" again at the 61st tick.
class SendCodeCountdown : public QObject
{
    Q_OBJECT
public:
    explicit SendCodeCountdown(QObject *parent = nullptr);
    ~SendCodeCountdown() override;
    bool isCountingDown = false;
    int countdown = 60;
    void start();
    void stop();
    // The button's text: "Send", or the count directly followed by "Seconds".
    QString buttonText() const;

Q_SIGNALS:
    void changed();

private:
    void tick();
    Clock *m_clock;
    Clock::TimerId m_timer = 0;
};

class RegisterPageState : public QObject
{
    Q_OBJECT
public:
    explicit RegisterPageState(QWidget *context = nullptr, QObject *parent = nullptr);
    ~RegisterPageState() override;

    QString emailController; // the composed address that is sent
    QString emailField; // the e-mail field as typed
    QString password;
    QString inviteCode;
    QString emailCode;
    bool isLoading = false;
    bool obscurePassword = true;
    std::optional<QString> errorMessage;
    bool isLoadingConfig = true;
    bool isEmailVerify = false;
    bool isInviteForce = false;
    QStringList emailSuffixes;
    std::optional<QString> selectedSuffix;
    QString emailLocalPart;
    SendCodeCountdown *countdown;
    bool isActive = true;
    // Field messages of the last validation, by field: email, password, invite, code.
    std::optional<QString> emailError, passwordError, inviteError, codeError;

    QCoro::Task<> loadGuestConfig();
    void applyGuestConfig(const Json &config);
    // Reads the clipboard (only on the user's paste action) and fills the code.
    QCoro::Task<> pasteInviteCode(QString clipboardText);
    void onEmailChanged(const QString &text);
    void onSuffixChanged(const std::optional<QString> &suffix);
    bool validate();
    QCoro::Task<> sendEmailCode();
    QCoro::Task<> submit();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loginAfterRegister(QString email, QString password);
    QPointer<QWidget> m_context;
};

class RegisterPage : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterPage(QWidget *parent = nullptr, bool start = true);
    ~RegisterPage() override;
    RegisterPageState *state() const { return m_state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    RegisterPageState *m_state;
    QWidget *m_content = nullptr;
    bool m_wide = false;
};

class ResetPasswordPageState : public QObject
{
    Q_OBJECT
public:
    explicit ResetPasswordPageState(QWidget *context = nullptr, QObject *parent = nullptr);
    ~ResetPasswordPageState() override;

    QString email;
    QString emailCode;
    QString newPassword;
    bool isLoading = false;
    bool obscurePassword = true;
    std::optional<QString> errorMessage;
    SendCodeCountdown *countdown;
    bool isActive = true;
    std::optional<QString> emailError, codeError, passwordError;
    // Called when the page closes itself after a reset.
    std::function<void()> closePage;

    bool validate();
    QCoro::Task<> sendEmailCode();
    QCoro::Task<> submit();

Q_SIGNALS:
    void changed();

private:
    QPointer<QWidget> m_context;
};

class ResetPasswordPage : public QWidget
{
    Q_OBJECT
public:
    explicit ResetPasswordPage(QWidget *parent = nullptr);
    ~ResetPasswordPage() override;
    ResetPasswordPageState *state() const { return m_state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    ResetPasswordPageState *m_state;
    QWidget *m_content = nullptr;
    bool m_wide = false;
};

// Closes the route holding `page` (back to the login page).
void closeAccountPage(QWidget *page);

} // namespace tv::pages::account

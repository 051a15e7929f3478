#pragma once

// The change password page and the traffic detail page, both opened from the
// "My" page.

#include "panel/AccountData.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace tv::pages::account {

// What a password change does after the panel accepted it: the subscription
// profile removed, the session ended, the tray updated, back to "/". These run
// even when the page was closed before the answer came, since the old session
// no longer matches the account.
QCoro::Task<> finishPasswordChange(QPointer<QWidget> page);

class ChangePasswordPageState : public QObject
{
    Q_OBJECT
public:
    explicit ChangePasswordPageState(QWidget *context = nullptr, QObject *parent = nullptr);
    ~ChangePasswordPageState() override;

    QString currentPassword;
    QString newPassword;
    QString confirmPassword;
    bool isLoading = false;
    bool obscureCurrent = true, obscureNew = true, obscureConfirm = true;
    bool isActive = true;
    std::optional<QString> currentError, newError, confirmError;

    bool validate();
    QCoro::Task<> submit();

Q_SIGNALS:
    void changed();

private:
    QPointer<QWidget> m_context;
};

class ChangePasswordPage : public QWidget
{
    Q_OBJECT
public:
    explicit ChangePasswordPage(QWidget *parent = nullptr);
    ~ChangePasswordPage() override;
    ChangePasswordPageState *state() const { return m_state; }

private:
    void rebuild();
    ChangePasswordPageState *m_state;
    QWidget *m_body = nullptr;
};

class TrafficDetailPageState : public QObject
{
    Q_OBJECT
public:
    explicit TrafficDetailPageState(QObject *parent = nullptr);
    ~TrafficDetailPageState() override;

    QList<panel::TrafficLog> logs;
    bool isLoading = true;
    std::optional<QString> errorMessage;
    bool isRefreshing = false;
    bool isActive = true;

    QCoro::Task<> loadLog();
    QCoro::Task<> refresh();

Q_SIGNALS:
    void changed();
};

class TrafficDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit TrafficDetailPage(QWidget *parent = nullptr, bool start = true);
    ~TrafficDetailPage() override;
    TrafficDetailPageState *state() const { return m_state; }

private:
    void rebuild();
    QWidget *recordCard(const panel::TrafficLog &log);
    TrafficDetailPageState *m_state;
    QWidget *m_body = nullptr;
};

} // namespace tv::pages::account

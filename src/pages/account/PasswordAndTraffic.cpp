/*
 * Builds a form that changes the account password and a page that lists traffic records, each fed
 * by a state object whose coroutines talk to the panel client. A state changes its fields and
 * emits changed; its page answers by building a new body from those fields and swapping it into a
 * fixed holder. Each state is a child of its page, so a coroutine can resume after both are gone
 * and must check a QPointer and isActive before it touches them. A successful password change goes
 * on to sign the user out and return to the start route.
 */
#include "pages/account/PasswordAndTraffic.h"

#include "base/AppLogger.h"
#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/account/AccountFormat.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/AccountWidgets.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages::account {

namespace {

// A wait on the default clock (virtual in tests).
QCoro::Task<> clockDelay(qint64 ms)
{
    // QPromise can only be moved, so a shared pointer lets the timer callback be copied. The
    // callback's share also keeps the promise alive until finish() wakes the waiting coroutine.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    defaultClock().startTimer(ms, [promise] { promise->finish(); });
    co_await future;
}

// Swaps the scaffold body's single child.
void setBody(QWidget *holder, QWidget *&current, QWidget *next)
{
    // The confirm and retry buttons sit in the old body, and their clicks reach this call through
    // changed while the click is still being delivered. The old body must therefore outlast the
    // call. current is a reference, so the page's own pointer moves on to the new child.
    retire(current);
    current = next;
    holder->layout()->addWidget(next);
}

QWidget *makeHolder()
{
    // The holder keeps its place in the scaffold for the page's whole life; rebuilds replace just
    // the child in its layout.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

} // namespace

// ---- change password ---------------------------------------------------------------

QCoro::Task<> finishPasswordChange(QPointer<QWidget> page)
{
    // page is a guarded pointer passed by value, and null is allowed: the snack and the route
    // change are then skipped, while the profile, the session and the stored account values are
    // still cleared.
    if (page)
        controller::userMessages().showSnack(texts().changePasswordSuccess(), 4000, state::SnackTone::plain, page);
    // Removing the profile is best effort. A failure is logged and swallowed here, so that the
    // logout below still runs.
    try {
        if (hasProfile(state::subscriptionProfileId)) {
            co_await deleteProfile(state::subscriptionProfileId);
            AppLogger::instance().log(QStringLiteral("已清除订阅配置文件"));
        }
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("清除订阅配置失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        // Something thrown that is not a std::exception has no what(), so its text comes from
        // failureText.
        AppLogger::instance().log(QStringLiteral("清除订阅配置失败: ") + panel::failureText(std::current_exception()));
    }
    co_await panelClient().logout();
    // Empties what is held about the account once logout has returned. There may be no container,
    // hence the test.
    if (state::ProviderContainer *c = providerContainer()) {
        c->set(panel::userInfoProvider, std::optional<panel::UserInfo>());
        c->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>());
        c->set(panel::planValidityProvider, panel::PlanValidity {});
    }
    updateTray();
    // Tested again because the page may have been closed during the awaits above.
    if (page)
        goRoute(page, routes::start, true);
}

ChangePasswordPageState::ChangePasswordPageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

ChangePasswordPageState::~ChangePasswordPageState()
{
    // Tells code that still holds the state that it must not publish results any more.
    isActive = false;
}

bool ChangePasswordPageState::validate()
{
    // The three checks run without an early return, so one press marks each wrong field at once.
    // With "abc" as the new password and "abcd" as its confirmation, the new password is too short
    // (3 is less than 6) and the confirmation differs, so both get an error.
    currentError = currentPassword.isEmpty() ? std::optional<QString>(texts().pleaseInputCurrentPassword()) : std::nullopt;
    if (newPassword.isEmpty())
        newError = texts().pleaseInputNewPassword();
    else if (newPassword.size() < 6)
        newError = texts().passwordLengthCannotBeLessThan6();
    else
        newError.reset();
    // An empty confirmation is tested before the comparison, so it gets its own message and not
    // the one for a mismatch.
    if (confirmPassword.isEmpty())
        confirmError = texts().confirmNewPassword();
    else if (confirmPassword != newPassword)
        confirmError = texts().inputNewPasswordAgainError();
    else
        confirmError.reset();
    // Emitted on success too, so that errors left from an earlier press vanish from the form.
    Q_EMIT changed();
    return !currentError && !newError && !confirmError;
}

QCoro::Task<> ChangePasswordPageState::submit()
{
    // isLoading is tested first: a second press during a request returns before validate() and
    // neither sends again nor rebuilds the form.
    if (isLoading || !validate())
        co_return;
    // Both pointers live in the coroutine frame. After the await this may be deleted, so m_context
    // could no longer be read through it; the copy in page stays readable and turns null with the
    // widget.
    QPointer<ChangePasswordPageState> self(this);
    QPointer<QWidget> page = m_context;
    isLoading = true;
    Q_EMIT changed();
    // Carries the result out of the try block, so that a failure during the sign-out below is not
    // reported as a failed password change.
    bool changedOk = false;
    try {
        changedOk = co_await panelClient().changePassword(currentPassword, newPassword);
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        // The order matters: isActive is a member, and may be read just when self is known to be
        // alive.
        if (self && isActive)
            controller::userMessages().showSnack(text, 4000, state::SnackTone::plain, m_context);
    }
    if (changedOk) {
        // Named first: GCC 12 mishandles temporaries built inside a co_await.
        QPointer<QWidget> shownPage;
        // If the user has left the page, shownPage stays null and the sign-out goes on without a
        // snack or a route change.
        if (self && isActive)
            shownPage = page;
        co_await finishPasswordChange(shownPage);
    }
    // Needed once more, since finishPasswordChange waits and changes the route, either of which
    // can end the page.
    if (self && isActive) {
        isLoading = false;
        Q_EMIT changed();
    }
}

ChangePasswordPage::ChangePasswordPage(QWidget *parent)
    : QWidget(parent)
    , m_state(new ChangePasswordPageState(this, this))
{
    auto *holder = makeHolder();
    auto *scaffold = new widgets::CommonScaffold(texts().changePassword(), holder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // Must be null before the first rebuild(), which hands it to setBody as the child to replace.
    m_body = nullptr;
    connect(m_state, &ChangePasswordPageState::changed, this, &ChangePasswordPage::rebuild);
    // rebuild() finds the holder through this property. It is stored as a QObject pointer, so the
    // reader has to cast it back to QWidget.
    setProperty("holder", QVariant::fromValue<QObject *>(holder));
    // The title belongs to the scaffold and needs its own update; the other texts are read afresh
    // when the body is rebuilt.
    widgets::retranslateLater(this, [this, scaffold] {
        scaffold->setTitle(texts().changePassword());
        rebuild();
    });
    rebuild();
}

ChangePasswordPage::~ChangePasswordPage()
{
    // QObject deletes children after this destructor body has run, so the state outlives it for a
    // moment. Clearing the flag here stops it from acting for a page that is half gone.
    m_state->isActive = false;
}

// Makes the whole form anew from the state. Typed text, errors and the eye settings are kept in
// the state and not in the widgets, so a rebuild loses none of them.
void ChangePasswordPage::rebuild()
{
    auto *holder = qobject_cast<QWidget *>(property("holder").value<QObject *>());
    ChangePasswordPageState *s = m_state;
    const auto &pal = widgets::KitTheme::instance().palette();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(24, 16, 24, 24);
    v->setSpacing(12);
    auto *badge = new QLabel(widgets::KitTheme::iconText(0xE897));
    badge->setFont(widgets::KitTheme::iconFont(32));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(72, 72);
    // A radius of 36 is half of the fixed 72 pixel side, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 36px;")
                             .arg(pal.primaryContainer.name(), pal.onPrimaryContainer.name()));
    v->addWidget(badge, 0, Qt::AlignHCenter);
    // Full-width labels with centred lines: a wrapped text is as tall as its
    // lines at the width it really has.
    auto *heading = new QLabel(texts().changePassword());
    heading->setObjectName(QStringLiteral("changePasswordHeading"));
    widgets::useTextStyle(heading, widgets::TextStyle::titleLarge);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignHCenter);
    v->addWidget(heading);
    auto *line = new QLabel(texts().pleaseInputCurrentAndNewPassword());
    line->setObjectName(QStringLiteral("changePasswordLine"));
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    v->addWidget(line);
    // One row of the form. The pointers lead into the state object, so edits land there directly;
    // the state must outlive the fields.
    struct Spec
    {
        QString label, hint;
        QString *text;
        bool *obscure;
        std::optional<QString> *error;
    };
    const Spec specs[] = {
        { texts().currentPassword(), texts().pleaseInputCurrentPassword(), &s->currentPassword, &s->obscureCurrent,
          &s->currentError },
        { texts().newPassword(), texts().pleaseInputNewPassword(), &s->newPassword, &s->obscureNew, &s->newError },
        { texts().confirmNewPassword(), texts().inputNewPasswordAgain(), &s->confirmPassword, &s->obscureConfirm,
          &s->confirmError },
    };
    for (const Spec &spec : specs) {
        auto *field = new AccountField(spec.label, spec.hint, 0xE897, false);
        field->setText(*spec.text);
        field->setError(*spec.error);
        // The pointer is copied out because the lambda outlives the local specs array; capturing
        // spec by reference would dangle.
        bool *obscure = spec.obscure;
        field->addEyeToggle(*obscure, [obscure](bool o) { *obscure = o; });
        QString *text = spec.text;
        // textEdited fires for the user's typing and not for setText. The handler does not emit
        // changed, as a rebuild on each key would replace the field being typed in.
        connect(field->edit(), &QLineEdit::textEdited, s, [text](const QString &t) { *text = t; });
        v->addWidget(field);
    }
    auto *confirm = wideButton(texts().confirmModify(), widgets::icons::check, s->isLoading);
    confirm->setObjectName(QStringLiteral("confirmModify"));
    confirm->setMinimumHeight(56);
    // With the state as context object, the connection ends when the state is destroyed.
    connect(confirm, &QAbstractButton::clicked, s, [s] { detach(s->submit()); });
    v->addWidget(confirm);
    v->addStretch(1);
    // QScrollArea wants the widget's layout in place before setWidget, and owns the column from
    // then on.
    scroll->setWidget(column);
    setBody(holder, m_body, scroll);
}

QWidget *buildChangePasswordPage(QWidget *parent)
{
    return new ChangePasswordPage(parent);
}

// ---- traffic detail ------------------------------------------------------------------

TrafficDetailPageState::TrafficDetailPageState(QObject *parent)
    : QObject(parent)
{
}

TrafficDetailPageState::~TrafficDetailPageState()
{
    isActive = false;
}

// Fetches the records and publishes either them or an error text. Failures of the request end in
// the catch block, so refresh() can await this and carry on to its own clean-up.
QCoro::Task<> TrafficDetailPageState::loadLog()
{
    if (!isActive)
        co_return;
    QPointer<TrafficDetailPageState> self(this);
    // Loading is announced before the request, with the old error dropped, so the body shows the
    // spinner at once.
    isLoading = true;
    errorMessage.reset();
    Q_EMIT changed();
    try {
        QList<panel::TrafficLog> result = co_await panelClient().getTrafficLog();
        if (self && isActive) {
            logs = result;
            isLoading = false;
            Q_EMIT changed();
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        // logs keeps its earlier content on failure, but the error view takes precedence over it
        // in rebuild().
        if (self && isActive) {
            errorMessage = text;
            isLoading = false;
            Q_EMIT changed();
        }
    }
}

// Reloads with the button locked, then holds the lock 500 ms longer: a request of 200 ms keeps it
// disabled for about 700 ms. A call made while one is running returns at once.
QCoro::Task<> TrafficDetailPageState::refresh()
{
    if (isRefreshing)
        co_return;
    QPointer<TrafficDetailPageState> self(this);
    isRefreshing = true;
    Q_EMIT changed();
    co_await loadLog();
    // Avoids starting a timer for a state that was deleted during the load.
    if (!self)
        co_return;
    co_await clockDelay(500);
    if (self && isActive) {
        isRefreshing = false;
        Q_EMIT changed();
    }
}

TrafficDetailPage::TrafficDetailPage(QWidget *parent, bool start)
    : QWidget(parent)
    , m_state(new TrafficDetailPageState(this))
{
    auto *holder = makeHolder();
    auto *refresh = new widgets::KitButton(char32_t(0xE5D5));
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setToolTip(texts().refresh());
    connect(refresh, &QAbstractButton::clicked, m_state, [this] { detach(m_state->refresh()); });
    auto *scaffold = new widgets::CommonScaffold(texts().trafficDetail(), holder, { refresh });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    setProperty("holder", QVariant::fromValue<QObject *>(holder));
    // The refresh button sits in the scaffold, outside the holder, so rebuild() does not remake it
    // and its enabled state has to be set here.
    connect(m_state, &TrafficDetailPageState::changed, this, [this, refresh] {
        refresh->setEnabled(!m_state->isRefreshing);
        rebuild();
    });
    widgets::retranslateLater(this, [this, scaffold, refresh] {
        scaffold->setTitle(texts().trafficDetail());
        refresh->setToolTip(texts().refresh());
        rebuild();
    });
    rebuild();
    // With start false the page requests nothing by itself; the load then waits for a call to
    // loadLog() or refresh().
    if (start)
        detach(m_state->loadLog());
}

TrafficDetailPage::~TrafficDetailPage()
{
    // As on the password page, the child state outlives this body briefly and must stop publishing
    // first.
    m_state->isActive = false;
}

QWidget *TrafficDetailPage::recordCard(const panel::TrafficLog &log)
{
    const auto &pal = widgets::KitTheme::instance().palette();
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("trafficCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The #trafficCard selector keeps the background and corners on the card itself; a bare rule
    // would pass down to the labels inside.
    card->setStyleSheet(
        QStringLiteral("#trafficCard { background: %1; border-radius: 14px; }").arg(pal.surfaceContainerLow.name()));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    auto *head = new QHBoxLayout;
    auto *cal = new QLabel(widgets::KitTheme::iconText(0xE916)); // date_range
    cal->setFont(widgets::KitTheme::iconFont(18));
    head->addWidget(cal);
    head->addWidget(new QLabel(formatRecordDate(log.recordAt)));
    head->addStretch(1);
    auto *chip = new QLabel(texts().magnification() + QLatin1Char(':') + log.serverRate + QLatin1Char('x'));
    // QLabel guesses rich text by default; plain text shows the rate from the panel exactly as
    // received, without reading it as markup.
    chip->setTextFormat(Qt::PlainText);
    chip->setObjectName(QStringLiteral("rateChip"));
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                            .arg(pal.secondaryContainer.name(), pal.onSecondaryContainer.name()));
    head->addWidget(chip);
    v->addLayout(head);
    auto *row = new QHBoxLayout;
    // The third column is the plain sum of the first two: 1000 and 3000 bytes give 4000. The rate
    // in the chip is not multiplied in.
    const struct
    {
        QString title;
        qint64 bytes;
        QColor color;
        char32_t icon;
    } columns[] = {
        { texts().upload(), log.u, pal.primary, 0xE5D8 },
        { texts().download(), log.d, pal.secondary, 0xE5DB },
        { texts().total(), log.u + log.d, pal.tertiary, 0xE1DB },
    };
    bool first = true;
    for (const auto &c : columns) {
        // A divider goes before each column except the first, so three columns get two lines.
        if (!first) {
            auto *line = new QWidget;
            line->setFixedWidth(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(pal.outlineVariant.name()));
            row->addWidget(line);
        }
        first = false;
        auto *cell = new QVBoxLayout;
        auto *title = new QLabel(widgets::KitTheme::iconText(c.icon) + QLatin1Char(' ') + c.title);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(c.color.name()));
        title->setAlignment(Qt::AlignCenter);
        cell->addWidget(title);
        auto *value = new QLabel(formatTrafficBytes(c.bytes));
        value->setAlignment(Qt::AlignCenter);
        widgets::useTextStyle(value, widgets::TextStyle::titleSmall);
        cell->addWidget(value);
        // Equal stretch gives the columns the same share of the width, whatever the length of
        // their texts.
        row->addLayout(cell, 1);
    }
    v->addLayout(row);
    return card;
}

void TrafficDetailPage::rebuild()
{
    auto *holder = qobject_cast<QWidget *>(property("holder").value<QObject *>());
    TrafficDetailPageState *s = m_state;
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    // The order of the branches sets what wins: loading hides an error, an error hides records
    // kept from an earlier load, and the empty notice is left for a finished load without records.
    if (s->isLoading) {
        v->addWidget(new widgets::Spinner(32), 0, Qt::AlignCenter);
    } else if (s->errorMessage) {
        v->addStretch(1);
        auto *icon = new QLabel(widgets::KitTheme::iconText(widgets::icons::error));
        icon->setFont(widgets::KitTheme::iconFont(56));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(widgets::KitTheme::instance().palette().error.name()));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = new QLabel(*s->errorMessage);
        // The message can hold text from outside the program, so it is shown literally and not as
        // markup.
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("errorText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        auto *retry = new widgets::KitButton(widgets::KitButton::Kind::filled, texts().retry());
        retry->setGlyph(0xE5D5);
        // Retry calls loadLog() directly, so it has neither the extra 500 ms nor the lock on the
        // refresh button.
        connect(retry, &QAbstractButton::clicked, s, [s] { detach(s->loadLog()); });
        v->addWidget(retry, 0, Qt::AlignHCenter);
        v->addStretch(1);
    } else if (!s->logs.isEmpty()) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *lv = new QVBoxLayout(list);
        lv->setContentsMargins(16, 8, 16, 16);
        lv->setSpacing(10);
        for (const panel::TrafficLog &log : s->logs)
            lv->addWidget(recordCard(log));
        // Takes up the spare height, so that a few cards stay at the top and are not spread out.
        lv->addStretch(1);
        scroll->setWidget(list);
        // The list has margins of its own; dropping the outer ones lets the scroll area reach the
        // page's edges.
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(scroll);
    } else {
        v->addStretch(1);
        auto *icon = new QLabel(widgets::KitTheme::iconText(0xE24B)); // data_usage-like
        icon->setFont(widgets::KitTheme::iconFont(56));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(widgets::KitTheme::instance().palette().outline.name()));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = new QLabel(texts().noTrafficRecord());
        text->setObjectName(QStringLiteral("emptyText"));
        v->addWidget(text, 0, Qt::AlignHCenter);
        v->addStretch(1);
    }
    setBody(holder, m_body, body);
}

QWidget *buildTrafficDetailPage(QWidget *parent)
{
    return new TrafficDetailPage(parent);
}

} // namespace tv::pages::account

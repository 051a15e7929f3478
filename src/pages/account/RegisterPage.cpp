/*
 * Builds the register and reset-password forms and runs their panel requests. Each page owns a
 * state object that holds the typed values, messages and flags; its coroutines change that state
 * and emit changed, and the page answers by throwing its form away and building a new one from the
 * state. Registering first loads the guest configuration, which decides which fields exist and
 * which are required, then validates, registers, stores the credentials and logs in. Both forms
 * share one routine for mailing a code and one countdown, whose ticks also pass through changed.
 * Requests can outlast a page, so the coroutines check a QPointer and isActive before they touch
 * the state again.
 */
#include "pages/account/RegisterPage.h"

#include "base/AppLogger.h"
#include "config/Preferences.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/account/AccountFormat.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/AccountWidgets.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"
#include "widgets/Retranslate.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tv::pages::account {

namespace {

QString errorText(std::exception_ptr error)
{
    return panel::failureText(error);
}

QWidget *header(const QString &title, const QString &line)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *t = new QLabel(title);
    widgets::useTextStyle(t, widgets::TextStyle::headlineSmall);
    column->addWidget(t);
    auto *l = new QLabel(line);
    l->setWordWrap(true);
    setForeground(l, widgets::KitTheme::instance().palette().onSurfaceVariant);
    column->addWidget(l);
    return box;
}

// The page is both the connection context and the captured pointer, so the click handler is
// dropped together with the page it would close.
widgets::KitButton *backArrow(QWidget *page)
{
    auto *back = new widgets::KitButton(widgets::icons::arrowBack, page);
    back->setObjectName(QStringLiteral("backArrow"));
    QObject::connect(back, &QAbstractButton::clicked, page, [page] { closeAccountPage(page); });
    return back;
}

// Puts the frame and the back arrow into `page`.
QWidget *framePage(QWidget *page, QWidget *form, bool wide, bool withBack)
{
    auto *content = new QWidget(page);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *frame = new AuthFrame(wide, form);
    stack->addWidget(frame);
    // The content is a plain child of the page, not part of a layout, so its geometry is set by
    // hand here; later size changes come in through the page's resizeEvent. The explicit show() is
    // needed because a child added to an already visible parent stays hidden.
    content->setGeometry(page->rect());
    content->show();
    if (withBack) {
        auto *back = backArrow(page);
        // Wide: over the brand's dark veil, in the brand's light text colour;
        // narrow: over the page's surface, in its on-surface colour.
        back->setGlyphColor(wide ? QColor(Qt::white) : widgets::KitTheme::instance().palette().onSurface);
        back->setParent(frame);
        // setParent() hides a widget, so show() has to come after it, and raise() keeps the arrow
        // above the form inside the frame.
        back->move(8, 8);
        back->show();
        back->raise();
    }
    return content;
}

// The e-mail code step both forms share: nothing while the countdown runs; an
// empty address is an error; else the code is sent and the countdown starts.
template<typename FormState>
QCoro::Task<> sendEmailCodeOf(FormState *form, QString email, QString emptyText, QPointer<QWidget> context)
{
    // The running countdown is checked before the address, so a request during those seconds ends
    // silently, without even an error for an empty field.
    if (form->countdown->isCountingDown)
        co_return;
    if (email.isEmpty()) {
        form->errorMessage = emptyText;
        Q_EMIT form->changed();
        co_return;
    }
    // The form may be deleted while the request is pending, which would leave the raw `form`
    // pointer dangling. After the await, `self` is tested before `form` is used.
    QPointer<FormState> self(form);
    form->isLoading = true;
    form->errorMessage.reset();
    Q_EMIT form->changed();
    try {
        co_await panelClient().sendEmailCode(email);
        // The countdown starts only once the panel has accepted the request. A failed request
        // leaves it stopped, so the user can try again at once.
        if (self) {
            form->countdown->start();
            if (form->isActive)
                controller::userMessages().showSnack(texts().emailCodeSendSuccess(), 4000, state::SnackTone::plain, context);
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self)
            form->errorMessage = text;
    }
    // Reached after success and after failure alike. isLoading also disables the send button, so
    // without this reset the button would stay blocked.
    if (self && form->isActive) {
        form->isLoading = false;
        Q_EMIT form->changed();
    }
}

} // namespace

// Closes the route around the page if there is one. When closeFrom() reports false, for instance
// because the page was not opened on a route, it navigates to the login route instead.
void closeAccountPage(QWidget *page)
{
    if (!widgets::Route::closeFrom(page))
        goRoute(page, routes::login, true);
}

// ---- countdown -------------------------------------------------------------------

SendCodeCountdown::SendCodeCountdown(QObject *parent)
    : QObject(parent)
    , m_clock(&defaultClock())
{
}

// Cancels the pending timer; the QPointer in the timer callbacks covers a callback that would
// still arrive afterwards.
SendCodeCountdown::~SendCodeCountdown()
{
    stop();
}

// Restarting is allowed: the old timer is cancelled first, so two tick chains never run side by
// side. The count is set to 60 and announced at once, and the first decrement follows a second
// later.
void SendCodeCountdown::start()
{
    stop();
    isCountingDown = true;
    countdown = 60;
    QPointer<SendCodeCountdown> self(this);
    m_timer = m_clock->startTimer(1000, [self] {
        if (self)
            self->tick();
    });
    Q_EMIT changed();
}

// Cancels the timer only. isCountingDown and countdown keep their values and changed is not
// emitted, so a caller that wants the button back must handle that itself.
void SendCodeCountdown::stop()
{
    if (m_timer)
        m_clock->cancelTimer(m_timer);
    m_timer = 0;
}

// Each tick arms the next one, so the chain ends simply by not starting a timer. With countdown at
// 1, a tick makes it 0 and still arms another; the 0 is displayed for a second, and the next tick
// finds 0 and clears isCountingDown.
void SendCodeCountdown::tick()
{
    // The timer that led here has fired, so its id is forgotten first; otherwise a later stop()
    // would cancel an id that is no longer pending.
    m_timer = 0;
    if (countdown > 0) {
        --countdown;
        QPointer<SendCodeCountdown> self(this);
        m_timer = m_clock->startTimer(1000, [self] {
            if (self)
                self->tick();
        });
    } else {
        isCountingDown = false;
    }
    Q_EMIT changed();
}

QString SendCodeCountdown::buttonText() const
{
    return isCountingDown ? QString::number(countdown) + texts().seconds() : texts().send();
}

// ---- register ---------------------------------------------------------------------

RegisterPageState::RegisterPageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , countdown(new SendCodeCountdown(this))
    , m_context(context)
{
    // Passes each tick on as a change of the form, which makes the page rebuild and show the new
    // count on the send button.
    connect(countdown, &SendCodeCountdown::changed, this, &RegisterPageState::changed);
}

RegisterPageState::~RegisterPageState()
{
    isActive = false;
}

// Leaves the loading state whether or not the fetch worked. On failure the defaults stay in force
// (no e-mail code, optional invite code, no suffix list) and the form appears with the message on
// top.
QCoro::Task<> RegisterPageState::loadGuestConfig()
{
    QPointer<RegisterPageState> self(this);
    try {
        const Json config = co_await panelClient().fetchGuestConfig();
        if (self && isActive)
            applyGuestConfig(config);
    } catch (...) {
        if (self && isActive)
            errorMessage = QStringLiteral("获取配置失败，请稍后重试");
    }
    if (self && isActive) {
        // applyGuestConfig() has already emitted changed, but with isLoadingConfig still true that
        // rebuild shows the spinner again. This second emission is the one that brings up the
        // form.
        isLoadingConfig = false;
        Q_EMIT changed();
    }
}

void RegisterPageState::applyGuestConfig(const Json &config)
{
    // Only a JSON number equal to 1 switches a rule on, so 1 and 1.0 count. A missing key, true or
    // the string "1" leaves it off.
    auto isOne = [&](const char *key) {
        const auto it = config.find(key);
        return it != config.end() && it->is_number() && it->get<double>() == 1.0;
    };
    isEmailVerify = isOne("is_email_verify");
    isInviteForce = isOne("is_invite_force");
    emailSuffixes.clear();
    const auto it = config.find("email_whitelist_suffix");
    if (it != config.end() && it->is_array()) {
        for (const Json &item : *it) {
            // Null and empty entries are dropped. An entry that is neither null nor a string is
            // kept as its JSON text, so the number 5 becomes "5".
            const QString text = item.is_null() ? QString()
                : item.is_string()              ? fromStd(item.get<std::string>())
                                                : fromStd(item.dump());
            if (!text.isEmpty())
                emailSuffixes.append(text);
        }
    }
    // The first suffix is preselected, so a non-empty list comes with a selection and
    // onEmailChanged() can compose an address from the first keystroke.
    selectedSuffix = emailSuffixes.isEmpty() ? std::nullopt : std::optional<QString>(emailSuffixes.first());
    Q_EMIT changed();
}

// Fills the invite code only if extractInviteCode() finds one in the trimmed text; blank or
// unrecognised text leaves the typed code as it was. A match replaces that code, is announced in a
// snack and reaches the field through the rebuild that changed triggers. Standard exceptions are
// logged, not displayed.
QCoro::Task<> RegisterPageState::pasteInviteCode(QString clipboardText)
{
    try {
        const QString trimmed = clipboardText.trimmed();
        if (trimmed.isEmpty())
            co_return;
        const std::optional<QString> code = extractInviteCode(trimmed);
        if (!code || code->isEmpty())
            co_return;
        if (!isActive)
            co_return;
        inviteCode = *code;
        controller::userMessages().showSnack(texts().inviteCodeAutoFilled() + QStringLiteral(": ") + *code, 2000,
                                             state::SnackTone::info, m_context);
        Q_EMIT changed();
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("检查剪贴板失败: ") + QString::fromUtf8(e.what()));
    }
}

// Keeps the raw text for redisplay and derives the address to send from it. It does not emit
// changed: a rebuild on each keystroke would replace the very field being typed in.
void RegisterPageState::onEmailChanged(const QString &text)
{
    emailField = text;
    if (!emailSuffixes.isEmpty() && selectedSuffix) {
        // With a suffix selected, the text from the first '@' on is discarded: "bob@x" gives the
        // local part "bob", and the domain comes from the selection. Without a suffix list the
        // whole trimmed text is the address.
        const qsizetype at = text.indexOf(QLatin1Char('@'));
        emailLocalPart = (at < 0 ? text : text.left(at)).trimmed();
        emailController = emailLocalPart + *selectedSuffix;
    } else {
        emailLocalPart = text.trimmed();
        emailController = emailLocalPart;
    }
}

// Recomposes the address from the stored local part, so the user need not type again. An empty
// optional clears the selection but leaves the last composed address.
void RegisterPageState::onSuffixChanged(const std::optional<QString> &suffix)
{
    selectedSuffix = suffix;
    if (suffix)
        emailController = emailLocalPart + *suffix;
}

// Works out all four messages before deciding, so every faulty field is marked in one pass, and
// messages from an earlier attempt are cleared. The invite and e-mail codes are checked only when
// the guest configuration demands them.
bool RegisterPageState::validate()
{
    // The check gets the text as typed, not the composed address, along with whether a suffix list
    // is in use.
    emailError = registerEmailError(emailField, !emailSuffixes.isEmpty());
    passwordError = registerPasswordError(password);
    inviteError
        = isInviteForce && inviteCode.isEmpty() ? std::optional<QString>(texts().inviteCodeInputRequiredDesc()) : std::nullopt;
    codeError = isEmailVerify && emailCode.isEmpty() ? std::optional<QString>(texts().pleaseInputEmailCode()) : std::nullopt;
    Q_EMIT changed();
    return !emailError && !passwordError && !inviteError && !codeError;
}

// Uses the composed address, the same one submit() registers, so the code goes to the account
// being created.
QCoro::Task<> RegisterPageState::sendEmailCode()
{
    co_await sendEmailCodeOf(this, emailController, texts().emailInput(), m_context);
}

// Runs in strict order: validate, register, store the credentials, log in. An exception in the
// register or store step shows its message, clears isLoading and ends here, before the login.
QCoro::Task<> RegisterPageState::submit()
{
    if (!validate())
        co_return;
    QPointer<RegisterPageState> self(this);
    isLoading = true;
    errorMessage.reset();
    Q_EMIT changed();
    // Copies are taken before the first await because edits made during the request still write to
    // the members. The stored and logged-in credentials must be the ones that were registered.
    const QString email = emailController;
    const QString typedPassword = password;
    // No value, rather than an empty string, tells register_() that no e-mail code was asked for.
    const std::optional<QString> code = isEmailVerify ? std::optional<QString>(emailCode) : std::nullopt;
    bool registered = false;
    try {
        co_await panelClient().register_(email, typedPassword, inviteCode, code);
        registered = true;
        // The new account is remembered as "Remember me" would: the address,
        // the password (in the platform's secret store), no auto login.
        namespace keys = config::prefs;
        config::Preferences &prefs = panelClient().preferences();
        // Each setter reports failure by returning false, which is turned into an exception so
        // that the first failed write skips the rest. rememberAccount comes last, so an earlier
        // failure leaves that flag untouched.
        if (!co_await prefs.setString(keys::email(), email))
            throw panel::PanelError(QStringLiteral("preferences"));
        if (!co_await prefs.setString(keys::password(), typedPassword))
            throw panel::PanelError(QStringLiteral("secret store"));
        if (!co_await prefs.setBool(keys::autoLogin(), false))
            throw panel::PanelError(QStringLiteral("preferences"));
        if (!co_await prefs.setBool(keys::rememberAccount(), true))
            throw panel::PanelError(QStringLiteral("preferences"));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self && isActive)
            errorMessage = text;
        if (self && isActive) {
            isLoading = false;
            Q_EMIT changed();
        }
        co_return;
    }
    Q_UNUSED(registered);
    co_await loginAfterRegister(email, typedPassword);
    if (self && isActive) {
        isLoading = false;
        Q_EMIT changed();
    }
}

// Logs in with the credentials just registered. A failure is only recorded in errorMessage;
// submit() emits changed afterwards, which makes it visible on the form.
QCoro::Task<> RegisterPageState::loginAfterRegister(QString email, QString typedPassword)
{
    QPointer<RegisterPageState> self(this);
    try {
        co_await panelClient().login(email, typedPassword);
        if (self && isActive) {
            // Navigation replaces the pages first and the login signal flips after it. The page
            // may be gone as a result, which is why submit() tests its own QPointer again after
            // this call.
            goRoute(m_context, routes::home, true);
            flipLoginSignal();
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self && isActive)
            errorMessage = text;
    }
}

// The state is a child of the page and is shared with the handlers in the form. The first rebuild
// shows the spinner, since isLoadingConfig starts out true; with `start` false the spinner stays
// until someone loads or sets the configuration.
RegisterPage::RegisterPage(QWidget *parent, bool start)
    : QWidget(parent)
    , m_state(new RegisterPageState(this, this))
    , m_wide(startPageWide(parent))
{
    connect(m_state, &RegisterPageState::changed, this, &RegisterPage::rebuild);
    // Texts are fetched while the form is being built, so a retranslation is simply another
    // rebuild from the same state.
    widgets::retranslateLater(this, [this] { rebuild(); });
    rebuild();
    if (start)
        detach(m_state->loadGuestConfig());
}

// The state is still alive here, because child objects are deleted after this body has run.
// Clearing isActive keeps pending work from updating a page that is going away.
RegisterPage::~RegisterPage()
{
    m_state->isActive = false;
}

// The wide or narrow layout is fixed into the fields and the frame when they are built, so a true
// answer from takeStartPageResize() calls for a new form rather than a mere resize.
void RegisterPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (takeStartPageResize(m_content, m_wide, event->size()))
        rebuild();
}

// Replaces the whole content from the state, once per countdown second among other occasions.
// Whatever the user can edit must therefore be written to the state on each edit, or the next tick
// loses it. Keyboard focus and cursor position are not part of the state.
void RegisterPage::rebuild()
{
    // This can run inside a click on the old form: the register button calls submit(), validate()
    // emits changed, and the rebuild starts while the button is still delivering its signal.
    // Deleting the old content directly would destroy that button too early, so it goes through
    // retire().
    retire(m_content);
    RegisterPageState *s = m_state;
    if (s->isLoadingConfig) {
        m_content = new QWidget(this);
        auto *column = new QVBoxLayout(m_content);
        column->setAlignment(Qt::AlignCenter);
        column->addWidget(new widgets::Spinner(32), 0, Qt::AlignHCenter);
        auto *label = new QLabel(texts().loadingConfig());
        column->addWidget(label, 0, Qt::AlignHCenter);
        m_content->setGeometry(rect());
        m_content->show();
        return;
    }
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(header(texts().createAccount(), texts().joinUs()));
    if (s->errorMessage)
        column->addWidget(errorBanner(*s->errorMessage));

    auto *email = new AccountField(
        texts().email(), s->emailSuffixes.isEmpty() ? texts().pleaseInputFullEmail() : texts().emailInput(), 0xE0BE, m_wide);
    email->setText(s->emailField);
    email->setError(s->emailError);
    // textEdited fires for user input but not for setText(), so restoring the stored text during a
    // rebuild does not feed back into the state.
    connect(email->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->onEmailChanged(t); });
    if (!s->emailSuffixes.isEmpty()) {
        auto *suffix = new QComboBox;
        suffix->setObjectName(QStringLiteral("suffix"));
        suffix->setPlaceholderText(QStringLiteral("@") + texts().domainInput());
        suffix->addItems(s->emailSuffixes);
        if (s->selectedSuffix)
            suffix->setCurrentText(*s->selectedSuffix);
        // Connected after the selection has been restored, so filling the box does not call
        // onSuffixChanged().
        connect(suffix, &QComboBox::currentTextChanged, s, [s](const QString &t) { s->onSuffixChanged(t); });
        email->setTrailing(suffix);
    }
    column->addWidget(email);

    auto *password = new AccountField(texts().password(), texts().pleaseInputPassword(), 0xE897, m_wide);
    password->setText(s->password);
    password->setError(s->passwordError);
    // The toggle is stored without emitting changed; it only has to be remembered so that the next
    // rebuild keeps the password shown or hidden.
    password->addEyeToggle(s->obscurePassword, [s](bool o) { s->obscurePassword = o; });
    connect(password->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->password = t; });
    column->addWidget(password);

    auto *invite
        = new AccountField(s->isInviteForce ? texts().inviteCodeInputRequired() : texts().inviteCodeInput(),
                           s->isInviteForce ? texts().inviteCodeInputRequiredDesc() : texts().inviteCodeInputDesc(), 0xE8F6,
                           m_wide); // card_giftcard-like
    invite->setText(s->inviteCode);
    invite->setError(s->inviteError);
    connect(invite->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->inviteCode = t; });
    // The clipboard is read only when the user asks for it here.
    auto *paste = new widgets::KitButton(char32_t(0xE14F)); // content_paste
    paste->setObjectName(QStringLiteral("pasteInvite"));
    paste->setGlyphSize(20);
    connect(paste, &QAbstractButton::clicked, s, [s] { detach(s->pasteInviteCode(QApplication::clipboard()->text())); });
    invite->setTrailing(paste);
    column->addWidget(invite);

    // The field exists under the same condition that makes validate() require a code, so the user
    // is never asked for a value without a field to enter it.
    if (s->isEmailVerify) {
        auto *code = new AccountField(texts().emailVerificationCode(), texts().emailVerificationCode(), 0xE0DA, m_wide);
        code->setText(s->emailCode);
        code->setError(s->codeError);
        connect(code->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->emailCode = t; });
        auto *send = new widgets::KitButton(widgets::KitButton::Kind::tonal, s->countdown->buttonText());
        send->setObjectName(QStringLiteral("sendCode"));
        // Blocked during the countdown and during any running request of this form, since sending
        // a code and registering share isLoading.
        send->setEnabled(!s->countdown->isCountingDown && !s->isLoading);
        connect(send, &QAbstractButton::clicked, s, [s] { detach(s->sendEmailCode()); });
        code->setTrailing(send);
        column->addWidget(code);
    }

    auto *submit = wideButton(texts().register_(), 0xE5C8, s->isLoading);
    submit->setObjectName(QStringLiteral("registerButton"));
    connect(submit, &QAbstractButton::clicked, s, [s] { detach(s->submit()); });
    column->addWidget(submit);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(new QLabel(texts().alreadyHaveAccount()));
    auto *back = new widgets::KitButton(widgets::KitButton::Kind::text, texts().backToLogin());
    connect(back, &QAbstractButton::clicked, this, [this] { closeAccountPage(this); });
    footer->addWidget(back);
    footer->addStretch(1);
    column->addLayout(footer);
    m_content = framePage(this, form, m_wide, true);
}

QWidget *buildRegisterPage(QWidget *parent)
{
    return new RegisterPage(parent);
}

// ---- reset password ---------------------------------------------------------------

ResetPasswordPageState::ResetPasswordPageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , countdown(new SendCodeCountdown(this))
    , m_context(context)
{
    connect(countdown, &SendCodeCountdown::changed, this, &ResetPasswordPageState::changed);
}

ResetPasswordPageState::~ResetPasswordPageState()
{
    isActive = false;
}

// Checks only that the three fields are not empty; whether the address exists or the code matches
// is left to the panel's answer. All three messages are renewed together, so old ones disappear.
bool ResetPasswordPageState::validate()
{
    emailError = email.isEmpty() ? std::optional<QString>(texts().pleaseInputEmail()) : std::nullopt;
    codeError = emailCode.isEmpty() ? std::optional<QString>(texts().pleaseInputEmailCode()) : std::nullopt;
    passwordError = newPassword.isEmpty() ? std::optional<QString>(texts().newPassword()) : std::nullopt;
    Q_EMIT changed();
    return !emailError && !codeError && !passwordError;
}

// The address goes out as typed. This form has no suffix list and so no composed address.
QCoro::Task<> ResetPasswordPageState::sendEmailCode()
{
    co_await sendEmailCodeOf(this, email, texts().pleaseInputEmail(), m_context);
}

// Success and failure leave by different ways: success shows a snack and closes the page, while
// failure stores the message and falls through to the common end, which clears isLoading and
// redraws the form.
QCoro::Task<> ResetPasswordPageState::submit()
{
    if (!validate())
        co_return;
    QPointer<ResetPasswordPageState> self(this);
    isLoading = true;
    errorMessage.reset();
    Q_EMIT changed();
    try {
        co_await panelClient().resetPassword(email, emailCode, newPassword);
        if (self && isActive) {
            controller::userMessages().showSnack(texts().resetPasswordSuccess(), 4000, state::SnackTone::plain, m_context);
            // Cleared without emitting changed, as the form is about to close and needs no redraw.
            // closePage() may take this object down with the page, so no member is used after it.
            isLoading = false;
            if (closePage)
                closePage();
            co_return;
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self && isActive)
            errorMessage = text;
    }
    if (self && isActive) {
        isLoading = false;
        Q_EMIT changed();
    }
}

ResetPasswordPage::ResetPasswordPage(QWidget *parent)
    : QWidget(parent)
    , m_state(new ResetPasswordPageState(this, this))
    , m_wide(startPageWide(parent))
{
    // The state knows nothing about routes; the page hands it this callback for closing. Capturing
    // the page is sound because submit() calls it only while the state, a child of the page, is
    // alive and active.
    m_state->closePage = [this] { closeAccountPage(this); };
    connect(m_state, &ResetPasswordPageState::changed, this, &ResetPasswordPage::rebuild);
    widgets::retranslateLater(this, [this] { rebuild(); });
    rebuild();
}

ResetPasswordPage::~ResetPasswordPage()
{
    m_state->isActive = false;
}

void ResetPasswordPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (takeStartPageResize(m_content, m_wide, event->size()))
        rebuild();
}

// Follows the same scheme as the register form: old content retired, a new form filled from the
// state, each edit written back. There is no loading view and the code field is permanent, because
// no guest configuration is involved here.
void ResetPasswordPage::rebuild()
{
    retire(m_content);
    ResetPasswordPageState *s = m_state;
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(header(texts().retrievePassword(), texts().resetPasswordDesc()));
    if (s->errorMessage)
        column->addWidget(errorBanner(*s->errorMessage));
    auto *email = new AccountField(texts().email(), texts().pleaseInputEmail(), 0xE0BE, m_wide);
    email->setText(s->email);
    email->setError(s->emailError);
    connect(email->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->email = t; });
    column->addWidget(email);
    auto *code = new AccountField(texts().emailVerificationCode(), texts().emailVerificationCode(), 0xE0DA, m_wide);
    code->setText(s->emailCode);
    code->setError(s->codeError);
    connect(code->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->emailCode = t; });
    auto *send = new widgets::KitButton(widgets::KitButton::Kind::tonal, s->countdown->buttonText());
    send->setObjectName(QStringLiteral("sendCode"));
    send->setEnabled(!s->countdown->isCountingDown && !s->isLoading);
    connect(send, &QAbstractButton::clicked, s, [s] { detach(s->sendEmailCode()); });
    code->setTrailing(send);
    column->addWidget(code);
    auto *password = new AccountField(texts().newPassword(), texts().newPassword(), 0xE897, m_wide);
    password->setText(s->newPassword);
    password->setError(s->passwordError);
    password->addEyeToggle(s->obscurePassword, [s](bool o) { s->obscurePassword = o; });
    connect(password->edit(), &QLineEdit::textEdited, s, [s](const QString &t) { s->newPassword = t; });
    // Return in the last field starts the same submit() as the button, validation included.
    connect(password->edit(), &QLineEdit::returnPressed, s, [s] { detach(s->submit()); });
    column->addWidget(password);
    auto *submit = wideButton(texts().resetPassword(), 0xE8B3, s->isLoading); // restore
    submit->setMinimumHeight(56);
    connect(submit, &QAbstractButton::clicked, s, [s] { detach(s->submit()); });
    column->addWidget(submit);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(new QLabel(texts().rememberPassword()));
    auto *back = new widgets::KitButton(widgets::KitButton::Kind::text, texts().backToLogin());
    connect(back, &QAbstractButton::clicked, this, [this] { closeAccountPage(this); });
    footer->addWidget(back);
    footer->addStretch(1);
    column->addLayout(footer);
    m_content = framePage(this, form, m_wide, true);
}

QWidget *buildResetPasswordPage(QWidget *parent)
{
    return new ResetPasswordPage(parent);
}

} // namespace tv::pages::account

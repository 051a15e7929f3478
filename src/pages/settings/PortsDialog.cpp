/*
 * Provides two dialogs about the local ports: one edits all five, the other asks for a new mixed
 * port when the current one is busy. The first is filled from a snapshot of the patch and shows
 * only the mixed port until expanded; submit() checks the fields and writes the five ports back in
 * one update, and reset() restores the defaults after a question. The second stores nothing: its
 * number travels as the route's result to askForNewMixedPort, which returns it. Both read numbers
 * through wholeNumber and share the same range limits.
 */
#include "pages/settings/PortsDialog.h"

#include "base/Detach.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/settings/ConfigRows.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::pages::settings {

namespace {

// expand_less: the arrow of the expanded dialog.
constexpr char32_t expandLessGlyph = 0xE5CE;

// Blanks around the number are ignored. Empty text, other characters and values too large for int
// all give nullopt, never 0, because 0 means a port that is off.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// The checks run from the general to the particular, and the first that fails gives the message.
// `shown` decides what 0 means: a collapsed field may hold it, while a shown one goes on to the
// range check. That exemption also comes before the conflict check, so several collapsed ports can
// be 0 together.
std::optional<QString> portFieldError(const QString &label, const QString &text, const QStringList &others, bool shown)
{
    if (text.isEmpty())
        return texts().emptyTip(label);
    const std::optional<int> port = wholeNumber(text);
    if (!port)
        return texts().numberTip(label);
    if (!shown && *port == 0)
        return std::nullopt; // a collapsed port that is off
    if (*port < minUserPort || *port > maxUserPort)
        return texts().portTip(label);
    const QString mine = text.trimmed();
    for (const QString &other : others) {
        if (other.trimmed() == mine)
            return texts().portConflictTip();
    }
    return std::nullopt;
}

// ---- the ports dialog

PortsDialog::PortsDialog(const config::ClashConfig &patch, QWidget *parent)
    : CommonDialog(texts().port(), new QWidget, {}, QMargins(24, 16, 24, 0), parent)
    , m_expand(new widgets::KitButton(widgets::icons::expandMore))
{
    setObjectName(u"portsDialog"_s);
    // The labels, `ports` and `names` share one order: mixed, port, socks, redir, tproxy. The
    // fields are appended in it and submit() reads them back by index, so a change must be made in
    // all of these places.
    m_labels = { texts().mixedPort(), texts().port(), texts().socksPort(), texts().redirPort(), texts().tproxyPort() };
    const QList<int> ports = { patch.mixedPort, patch.port, patch.socksPort, patch.redirPort, patch.tproxyPort };
    static const char *const names[] = { "mixedPortField", "portField", "socksPortField", "redirPortField", "tproxyPortField" };
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    for (int i = 0; i < 5; ++i) {
        // The validator looks up the other fields' texts and m_expanded each time it runs, so its
        // verdict follows later edits and expanding.
        auto *field = new widgets::ValidatedField(m_labels.at(i), QString::number(ports.at(i)), [this, i](const QString &text) {
            return portFieldError(m_labels.at(i), text, othersOf(i), i == 0 || m_expanded);
        });
        field->setObjectName(QString::fromLatin1(names[i]));
        connect(field, &widgets::ValidatedField::submitted, this, &PortsDialog::submit);
        column->addWidget(field);
        field->setVisible(i == 0);
        m_fields.append(field);
    }
    column->addStretch(1);

    m_expand->setObjectName(u"expand"_s);
    connect(m_expand, &widgets::KitButton::clicked, this, [this] { setExpanded(!m_expanded); });
    auto *reset = new widgets::KitButton(widgets::KitButton::Kind::text, texts().reset());
    reset->setObjectName(u"reset"_s);
    auto *submit = new widgets::KitButton(widgets::KitButton::Kind::text, texts().submit());
    submit->setObjectName(u"submit"_s);
    connect(submit, &widgets::KitButton::clicked, this, &PortsDialog::submit);
    // `this->` is needed because the local button `reset` hides the method of that name. detach
    // starts the coroutine without waiting for it.
    connect(reset, &widgets::KitButton::clicked, this, [this] { detach(this->reset()); });
    setActions({ reset, submit }, { m_expand });
}

// Collapsed fields are included, so the mixed port also conflicts with a port that is not visible.
QStringList PortsDialog::othersOf(int index) const
{
    QStringList others;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (i != index)
            others.append(m_fields.at(i)->text());
    }
    return others;
}

void PortsDialog::setExpanded(bool expanded)
{
    m_expanded = expanded;
    for (int i = 1; i < m_fields.size(); ++i)
        m_fields.at(i)->setVisible(expanded);
    m_expand->setGlyph(expanded ? expandLessGlyph : widgets::icons::expandMore);
    // The content area takes the height of the fields now shown (within the
    // window's bound), and the route centres the dialog again.
    if (QLayout *layout = scrollArea()->widget()->layout())
        layout->activate();
    applyWindowSize();
}

// Example: collapsed, with 7890 in both the mixed and the second field. Field 1 is refused as a
// conflict, so the dialog expands, fields 0 and 1 show their messages, and nothing is stored. With
// 0 in the four collapsed fields none is refused, and only the mixed field is validated before
// storing.
void PortsDialog::submit()
{
    // A collapsed field that would be refused opens the fields, so that its
    // message can be read; the other collapsed fields (off at 0) are not
    // judged as shown ones this time.
    if (!m_expanded) {
        QList<int> refused;
        for (int i = 1; i < m_fields.size(); ++i) {
            if (portFieldError(m_labels.at(i), m_fields.at(i)->text(), othersOf(i), false))
                refused.append(i);
        }
        if (!refused.isEmpty()) {
            setExpanded(true);
            m_fields.at(0)->validate();
            for (int i : refused)
                m_fields.at(i)->validate();
            return;
        }
    }
    bool valid = true;
    for (int i = 0; i < m_fields.size(); ++i) {
        // validate() stands before `&& valid` so that it runs for every shown field; the other way
        // round, the first failure would keep later fields from showing their messages.
        if (i == 0 || m_expanded)
            valid = m_fields.at(i)->validate() && valid;
    }
    if (!valid)
        return;
    // The numbers are collected before the update, so either all five ports are stored or none.
    QList<int> ports;
    for (widgets::ValidatedField *field : m_fields) {
        const std::optional<int> port = wholeNumber(field->text());
        if (!port)
            return;
        ports.append(*port);
    }
    configContainer().update(state::patchClashConfigProvider, [&ports](config::ClashConfig c) {
        c.mixedPort = ports.at(0);
        c.port = ports.at(1);
        c.socksPort = ports.at(2);
        c.redirPort = ports.at(3);
        c.tproxyPort = ports.at(4);
        return c;
    });
    widgets::Route::closeFrom(this);
}

// The dialog may be destroyed while the question is open, so after the co_await it is reached only
// through `self`. The ports are reset even if it is gone. A question closed without an answer
// counts as a refusal, since nullopt differs from true.
QCoro::Task<> PortsDialog::reset()
{
    QPointer<PortsDialog> self(this);
    state::UserMessages *messages = configMessages();
    if (!messages)
        co_return;
    state::ConfirmDialogModel question = state::buildConfirmDialog(texts().resetTip());
    const std::optional<bool> answer = co_await messages->showConfirmDialog(std::move(question));
    if (answer != true)
        co_return;
    configContainer().update(state::patchClashConfigProvider, [](config::ClashConfig c) {
        c.mixedPort = defaultMixedPort;
        c.port = 0;
        c.socksPort = 0;
        c.redirPort = 0;
        c.tproxyPort = 0;
        return c;
    });
    if (self)
        widgets::Route::closeFrom(self);
}

// The patch is read once, on opening. Later changes to it do not reach the fields, and submitting
// overwrites all five ports.
void showPortsDialog(const QWidget *context)
{
    const config::ClashConfig patch = configContainer().read(state::patchClashConfigProvider);
    widgets::AppDialogOptions options;
    options.context = context;
    widgets::showAppDialog(new PortsDialog(patch), options);
}

// ---- the port-conflict dialog

std::optional<int> acceptedNewPort(const QString &text, const QList<int> &taken)
{
    const std::optional<int> port = wholeNumber(text);
    if (!port || *port < minUserPort || *port > maxUserPort || taken.contains(*port))
        return std::nullopt;
    return port;
}

PortConflictDialog::PortConflictDialog(int busyPort, QList<int> taken, QWidget *parent)
    : CommonDialog(texts().tip(), new QWidget, {}, QMargins(24, 16, 24, 0), parent)
    , m_field(new QLineEdit)
    , m_cancel(new widgets::KitButton(widgets::KitButton::Kind::text, texts().cancel()))
    , m_confirm(new widgets::KitButton(widgets::KitButton::Kind::text, texts().confirm()))
    , m_taken(std::move(taken))
{
    setObjectName(u"portConflictDialog"_s);
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *text = new QLabel(u"端口 "_s + QString::number(busyPort) + u" 已被其他程序占用，请输入新的端口号："_s);
    text->setObjectName(u"conflictText"_s);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *label = new QLabel(texts().mixedPort());
    auto *fieldBox = new QVBoxLayout;
    fieldBox->setSpacing(4);
    fieldBox->addWidget(label);
    fieldBox->addWidget(m_field);
    column->addLayout(fieldBox);
    m_field->setObjectName(u"newPortField"_s);
    // For a busy port 7890 the field starts with 7891. That is only a proposal: it is not compared
    // with m_taken until confirm().
    m_field->setPlaceholderText(u"1024 - 49151"_s);
    // The next port, unless that is past the range: then the user types one.
    if (busyPort + 1 <= maxUserPort)
        m_field->setText(QString::number(busyPort + 1));
    m_cancel->setObjectName(u"cancel"_s);
    m_confirm->setObjectName(u"confirm"_s);
    setActions({ m_cancel, m_confirm });
    connect(m_cancel, &widgets::KitButton::clicked, this, [this] { widgets::Route::closeFrom(this); });
    connect(m_confirm, &widgets::KitButton::clicked, this, &PortConflictDialog::confirm);
    connect(m_field, &QLineEdit::returnPressed, this, &PortConflictDialog::confirm);
}

// An unacceptable number leaves the dialog open with the text unchanged. An accepted one closes it
// with the port as the route's result.
void PortConflictDialog::confirm()
{
    if (const std::optional<int> port = acceptedNewPort(m_field->text(), m_taken))
        widgets::Route::closeFrom(this, *port);
}

// Returns the chosen port without storing it; that is left to the caller. Cancelling closes the
// route without a value and gives nullopt. A press outside the dialog does not dismiss it.
QCoro::Task<std::optional<int>> askForNewMixedPort(int busyPort)
{
    const config::ClashConfig patch = configContainer().read(state::patchClashConfigProvider);
    QList<int> taken;
    // The mixed port is left out because it is the one being replaced. Zeros are skipped, since
    // they mean a port that is off and takes no number.
    for (int port : { patch.port, patch.socksPort, patch.redirPort, patch.tproxyPort }) {
        if (port != 0)
            taken.append(port);
    }
    widgets::AppDialogOptions options;
    options.barrierDismissible = false;
    auto *dialog = new PortConflictDialog(busyPort, std::move(taken));
    const widgets::RouteResult result = co_await widgets::execAppDialog(dialog, options);
    if (!result)
        co_return std::nullopt;
    co_return result->toInt();
}

} // namespace tv::pages::settings

/*
 * Shows the stored proxy entries as cards and lets the user add, edit, delete and activate them.
 * The page loads a LandingProxyStore asynchronously and then keeps it as its working copy. Each
 * action changes that copy, awaits saveStore(), rebuilds the cards with redraw(), and restarts the
 * core when the active entry is affected. The editor dialog checks its fields and closes its route
 * with the entry packed in a QVariant, which openEditor() unpacks. The page can be destroyed
 * during an await, so the coroutines hold a QPointer and test it before they touch members again.
 */
#include "pages/profiles/LandingProxyPage.h"

#include "config/SecretStore.h"
#include "controller/AppServices.h"
#include "pages/profiles/ProfilesSupport.h"
#include "pages/profiles/ProfilesWidgets.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tv::pages::profiles {

using core::LandingProxy;
using core::LandingProxyStore;
using namespace widgets;
namespace lt = landingTexts;

namespace {

namespace glyph {
// These are private-use code points, so they show as icons only in the font that iconLabel() and
// KitTheme::icon() work with, not in a text font.
constexpr char32_t activeIcon = 0xE86C; // check_circle
constexpr char32_t inactiveIcon = 0xE836; // radio_button_unchecked
constexpr char32_t info = 0xE88E; // info
constexpr char32_t empty = 0xE55F; // place
constexpr char32_t visibility = 0xE8F4; // visibility
constexpr char32_t visibilityOff = 0xE8F5; // visibility_off
} // namespace glyph

// Returns the application's secret store or, when none is bound, one fallback object shared by the
// whole process. Because the fallback is a function static, load() and saveStore() reach the same
// object during a run.
config::SecretStore &secrets()
{
    if (config::SecretStore *s = controller::appServices().secrets)
        return *s;
    static config::MemorySecretStore memory;
    return memory;
}

QLabel *iconLabel(char32_t icon, const QColor &color, int size)
{
    auto *label = new QLabel(KitTheme::iconText(icon));
    label->setFont(KitTheme::iconFont(size));
    // QColor::name() gives #rrggbb without alpha, so a translucent colour passed here is drawn
    // opaque.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

QLabel *fieldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    widgets::useTextStyle(label, TextStyle::labelLarge);
    return label;
}

// The label starts hidden, and a box layout gives a hidden widget no room, so a form without
// errors shows no gap under the field. showError() reveals it later.
QLabel *errorLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("fieldError"));
    widgets::useTextStyle(label, TextStyle::bodySmall);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KitTheme::instance().palette().error.name()));
    label->hide();
    return label;
}

// One call both sets and withdraws an error: a message is shown, while nullopt clears the text and
// hides the label. Callers can therefore pass a validator's result straight in.
void showError(QLabel *label, const std::optional<QString> &error)
{
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
}

// A rounded box with a border; the card of one entry and the hint box.
class OutlinedBox : public QWidget
{
public:
    OutlinedBox(QColor border, double width, QColor fill = {})
        : m_border(std::move(border))
        , m_width(width)
        , m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A pen is centred on its path, so half of the border would fall outside the widget and be
        // clipped. The inset prevents this: a width of 2 moves the path in by 1, a width of 1 by
        // 0.5.
        const double half = m_width / 2;
        path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 12, 12);
        // A default QColor is invalid, so a box built without a fill colour draws its border only.
        if (m_fill.isValid())
            p.fillPath(path, m_fill);
        p.strokePath(path, QPen(m_border, m_width));
    }

private:
    QColor m_border;
    double m_width;
    QColor m_fill;
};

// The controller's restart; nothing when the area is not bound.
QCoro::Task<> restartCoreNow()
{
    // This is a free function so that a page coroutine can still await the restart after the page
    // itself is gone; it touches no member.
    co_await controller::appRestartCore();
}

} // namespace

// ---- the form's rules

std::optional<int> parseLandingPort(const QString &text)
{
    // Accepts decimal with an optional sign, or hex with a 0x prefix, after trimming. " 0x1F90 "
    // loses its spaces and prefix, and 1F90 is read in base 16 as 8080; "+80" gives 80. The
    // patterns decide the base, so "080" is decimal 80 and not octal.
    const QString trimmed = text.trimmed();
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]+$"));
    bool ok = false;
    qlonglong value = 0;
    if (decimal.match(trimmed).hasMatch())
        value = trimmed.toLongLong(&ok, 10);
    else if (hex.match(trimmed).hasMatch())
        value = trimmed.mid(2).toLongLong(&ok, 16);
    // A text that matches neither pattern leaves ok false, and so does a number too large for 64
    // bits. The range check then refuses 0, negative values and 65536, which makes the narrowing
    // to int below lossless.
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return int(value);
}

// Returns the message to show, or nullopt when the text is acceptable. Only a blank text is
// refused, so host names pass as well as numeric addresses.
std::optional<QString> validateLandingAddress(const QString &text)
{
    if (text.trimmed().isEmpty())
        return lt::addressRequired;
    return std::nullopt;
}

// Blank is tested first because parseLandingPort() also returns nullopt for it; without this order
// an empty field would be reported as invalid instead of required.
std::optional<QString> validateLandingPort(const QString &text)
{
    if (text.trimmed().isEmpty())
        return lt::portRequired;
    if (!parseLandingPort(text))
        return lt::portInvalid;
    return std::nullopt;
}

QString landingTitle(const LandingProxy &entry)
{
    if (!entry.label.isEmpty())
        return entry.label;
    return entry.ip + u':' + QString::number(entry.port);
}

QString landingSubtitle(const LandingProxy &entry)
{
    QString text = entry.protocol.toUpper() + QStringLiteral(" · ") + entry.ip + u':' + QString::number(entry.port);
    if (!entry.username.isEmpty())
        text += lt::needsAuth;
    return text;
}

// Packs the entry as a positional list, because a route result carries a QVariant. The order and
// the count must match landingFromVariant(); a new field has to be added to both, along with the
// size check there.
QVariant landingToVariant(const LandingProxy &entry)
{
    return QVariantList { entry.id, entry.label, entry.ip, entry.port, entry.username, entry.password, entry.protocol };
}

std::optional<LandingProxy> landingFromVariant(const QVariant &value)
{
    const QVariantList l = value.toList();
    // A value that is not a list converts to an empty one, so a foreign or missing result ends
    // here as nullopt instead of being indexed out of range.
    if (l.size() != 7)
        return std::nullopt;
    LandingProxy p;
    p.id = l[0].toString();
    p.label = l[1].toString();
    p.ip = l[2].toString();
    p.port = l[3].toInt();
    p.username = l[4].toString();
    p.password = l[5].toString();
    p.protocol = l[6].toString();
    return p;
}

// ---- LandingProxyEditDialog

LandingProxyEditDialog::LandingProxyEditDialog(widgets::SheetType type, std::optional<LandingProxy> entry, QWidget *parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("LandingProxyEditDialog"));
    // A new entry starts from a default LandingProxy, so that type's defaults fill the fields.
    // m_entry itself stays empty, and this is how the title and save() tell adding from editing.
    const LandingProxy start = m_entry.value_or(LandingProxy {});
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(6);

    auto addField = [column](const QString &label, QWidget *field) {
        column->addWidget(fieldLabel(label));
        column->addWidget(field);
    };
    m_label = new QLineEdit(start.label);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setPlaceholderText(QStringLiteral("例如: 美国落地、日本落地"));
    addField(QStringLiteral("名称 (可选)"), m_label);
    column->addSpacing(10);

    m_protocol = new QComboBox;
    m_protocol->setObjectName(QStringLiteral("protocol"));
    m_protocol->addItem(QStringLiteral("SOCKS5"), QStringLiteral("socks5"));
    m_protocol->addItem(QStringLiteral("HTTP"), QStringLiteral("http"));
    // Only the exact text "http" selects the second item. Other values fall back to SOCKS5, and
    // saving then stores "socks5" from the item's data.
    m_protocol->setCurrentIndex(start.protocol == u"http" ? 1 : 0);
    addField(QStringLiteral("协议类型"), m_protocol);
    column->addSpacing(10);

    m_address = new QLineEdit(start.ip);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(QStringLiteral("例如: 1.2.3.4 或 proxy.example.com"));
    addField(QStringLiteral("服务器地址"), m_address);
    m_addressError = errorLabel();
    column->addWidget(m_addressError);
    column->addSpacing(10);

    m_port = new QLineEdit(QString::number(start.port));
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setPlaceholderText(QStringLiteral("例如: 1080"));
    // This is only a hint to on-screen keyboards. Other text can still be typed or pasted, so the
    // port is validated separately.
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    addField(QStringLiteral("端口"), m_port);
    m_portError = errorLabel();
    column->addWidget(m_portError);
    column->addSpacing(16);

    auto *heading = new QLabel(QStringLiteral("认证信息 (可选)"));
    widgets::useTextStyle(heading, TextStyle::titleSmall);
    column->addWidget(heading);
    m_username = new QLineEdit(start.username);
    m_username->setObjectName(QStringLiteral("username"));
    addField(QStringLiteral("用户名"), m_username);
    m_password = new QLineEdit(start.password);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    auto *eye = m_password->addAction(KitTheme::icon(glyph::visibility, KitTheme::instance().palette().onSurfaceVariant, 20),
                                      QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("togglePassword"));
    connect(eye, &QAction::triggered, this, [this, eye] {
        const bool hidden = m_password->echoMode() == QLineEdit::Password;
        m_password->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        // The icon shows what the next click does: after the password is revealed it becomes the
        // crossed-out eye, which hides it again.
        eye->setIcon(KitTheme::icon(hidden ? glyph::visibilityOff : glyph::visibility,
                                    KitTheme::instance().palette().onSurfaceVariant, 20));
    });
    addField(QStringLiteral("密码"), m_password);
    column->addStretch(1);

    // The form validates each field as it is edited.
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString &t) { showError(m_addressError, validateLandingAddress(t)); });
    // textEdited fires for the user's edits but not for setText(), so filling a field from code
    // raises no error message.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString &t) { showError(m_portError, validateLandingPort(t)); });

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    auto *saveButton = new KitButton(KitButton::Kind::filled, lt::save);
    saveButton->setObjectName(QStringLiteral("save"));
    connect(saveButton, &KitButton::clicked, this, [this] { save(); });
    auto *scaffold = new AdaptiveSheetScaffold(type, scroll, m_entry ? lt::editTitle : lt::addTitle, { saveButton });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

QString LandingProxyEditDialog::addressError() const
{
    // isVisible() is true only while all parent widgets are shown too, so this returns an empty
    // string for a dialog that is not on screen, even after a failed save().
    return m_addressError->isVisible() ? m_addressError->text() : QString();
}

QString LandingProxyEditDialog::portError() const
{
    return m_portError->isVisible() ? m_portError->text() : QString();
}

std::optional<LandingProxy> LandingProxyEditDialog::save()
{
    // Both fields are checked before the method returns, so one press of save shows both messages.
    // With an error the dialog stays open and nullopt is returned.
    const std::optional<QString> addressError = validateLandingAddress(m_address->text());
    const std::optional<QString> portError = validateLandingPort(m_port->text());
    showError(m_addressError, addressError);
    showError(m_portError, portError);
    if (addressError || portError)
        return std::nullopt;
    LandingProxy result;
    // An edited entry keeps its id, since editItem() finds the item to replace by it. A new one
    // takes the current time in milliseconds as decimal text.
    result.id = m_entry ? m_entry->id : QString::number(QDateTime::currentMSecsSinceEpoch());
    // Trimming turns a label of spaces into an empty one, so the card falls back to address and
    // port as its title.
    result.label = m_label->text().trimmed();
    result.ip = m_address->text().trimmed();
    // The port has passed validation above, which uses the same parser, so the fallback value does
    // not come into play.
    result.port = parseLandingPort(m_port->text()).value_or(1080);
    result.username = m_username->text().trimmed();
    result.password = m_password->text().trimmed();
    result.protocol = m_protocol->currentData().toString();
    // Closes the surrounding route with the packed entry; the callback given in openEditor()
    // receives it.
    Route::closeFrom(this, landingToVariant(result));
    return result;
}

// ---- LandingProxyPage

LandingProxyPage::LandingProxyPage(widgets::SheetType type, QWidget *parent)
    : QWidget(parent)
    , m_store(LandingProxyStore::create())
{
    setObjectName(QStringLiteral("LandingProxyPage"));
    const KitPalette &pal = KitTheme::instance().palette();
    auto *body = new QWidget;
    // The order in which views are added matters: loading is index 0, empty is 1 and the scroll
    // area is 2. redraw() selects the list by that number.
    m_stack = new QStackedLayout(body);

    m_loadingView = new QWidget;
    auto *loadingColumn = new QVBoxLayout(m_loadingView);
    loadingColumn->addWidget(new widgets::Spinner(40), 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingView);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(iconLabel(glyph::empty, pal.onSurfaceVariant, 64), 0, Qt::AlignHCenter);
    auto *emptyText = new QLabel(lt::empty);
    widgets::useTextStyle(emptyText, TextStyle::titleMedium);
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    auto *emptyHint = new QLabel(lt::emptyHint);
    widgets::useTextStyle(emptyHint, TextStyle::bodySmall);
    emptyHint->setStyleSheet(QStringLiteral("color: %1;").arg(pal.onSurfaceVariant.name()));
    emptyColumn->addWidget(emptyHint, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    m_stack->addWidget(m_empty);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHolder = new QWidget;
    m_listColumn = new QVBoxLayout(m_listHolder);
    m_listColumn->setContentsMargins(16, 8, 16, 16);
    m_listColumn->setSpacing(12);
    scroll->setWidget(m_listHolder);
    m_stack->addWidget(scroll);

    auto *add = new KitButton(KitButton::Kind::tonal, lt::add);
    add->setObjectName(QStringLiteral("add"));
    connect(add, &KitButton::clicked, this, [this] { addItem(); });
    add->hide();
    m_add = add;
    auto *scaffold = new AdaptiveSheetScaffold(type, body, lt::title, { m_add });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // Both calls come last because redraw() uses the stack, the list column and the add button
    // built above. The first draw happens before loading starts, so it cannot overwrite a loaded
    // list.
    redraw();
    load();
}

LandingProxyPage::~LandingProxyPage() = default;

QCoro::Task<> LandingProxyPage::load()
{
    QPointer<LandingProxyPage> self(this);
    LandingProxyStore store;
    store = co_await LandingProxyStore::load(controller::appPreferences(), secrets());
    // The page may have been closed while the store was loading; the members below must not be
    // touched then.
    if (!self)
        co_return;
    // The whole store is replaced here. The add button stays hidden and no cards exist until
    // m_loading is cleared, so the user cannot make a change that this assignment would discard.
    m_store = std::move(store);
    m_loading = false;
    redraw();
}

QCoro::Task<> LandingProxyPage::saveStore()
{
    // The copy lives in the coroutine frame, so the save works on a fixed snapshot even if the
    // page changes m_store or is destroyed while the write is pending.
    const LandingProxyStore store = m_store;
    co_await LandingProxyStore::save(store, controller::appPreferences(), secrets());
}

QCoro::Task<> LandingProxyPage::restartCore()
{
    return restartCoreNow();
}

// Rebuilds the view from m_store and m_loading instead of updating cards in place. Each change to
// the items or to the active id needs a call, since a card fixes its look and its entry when it is
// built.
void LandingProxyPage::redraw()
{
    m_add->setVisible(!m_loading);
    // takeAt() passes ownership of the layout item but leaves the widget alive, so both are
    // deleted. For the trailing stretch widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointers in m_cards refer to the widgets just deleted, so the list is emptied before
    // either early return.
    m_cards.clear();
    if (m_loading) {
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (m_store.items.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const KitPalette &pal = KitTheme::instance().palette();
    auto *hint = new OutlinedBox(withAlpha(pal.primary, 60), 1, withAlpha(pal.primaryContainer, 120));
    hint->setObjectName(QStringLiteral("hint"));
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(12, 10, 12, 10);
    hintRow->addWidget(iconLabel(glyph::info, pal.primary, 20), 0, Qt::AlignTop);
    hintRow->addWidget(dialogText(lt::hint, pal.onSurfaceVariant, false, true), 1);
    m_listColumn->addWidget(hint);
    for (const LandingProxy &entry : std::as_const(m_store.items)) {
        QWidget *card = makeCard(entry);
        m_cards.append(card);
        m_listColumn->addWidget(card);
    }
    m_listColumn->addStretch(1);
    m_stack->setCurrentIndex(2);
}

QWidget *LandingProxyPage::makeCard(const LandingProxy &entry)
{
    const KitPalette &pal = KitTheme::instance().palette();
    // The store holds a single optional id, so at most one id is active at a time; with no value
    // set, no card is highlighted.
    const bool active = m_store.activeId && *m_store.activeId == entry.id;
    auto *card = new OutlinedBox(active ? pal.primary : pal.outlineVariant, active ? 2 : 1, pal.surfaceContainerLow);
    card->setObjectName(QStringLiteral("landingCard"));
    card->setProperty("active", active);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 10, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconLabel(active ? glyph::activeIcon : glyph::inactiveIcon, active ? pal.primary : pal.onSurfaceVariant, 24));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(landingTitle(entry));
    title->setObjectName(QStringLiteral("cardTitle"));
    widgets::useTextStyle(title, TextStyle::titleMedium);
    if (active)
        title->setStyleSheet(QStringLiteral("color: %1;").arg(pal.primary.name()));
    texts->addWidget(title);
    auto *subtitle = new QLabel(landingSubtitle(entry));
    subtitle->setObjectName(QStringLiteral("cardSubtitle"));
    widgets::useTextStyle(subtitle, TextStyle::bodySmall);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(pal.onSurfaceVariant.name()));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    if (active) {
        auto *badge = new QLabel(lt::active);
        badge->setObjectName(QStringLiteral("activeBadge"));
        widgets::useTextStyle(badge, TextStyle::labelSmall);
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                                 .arg(pal.onPrimary.name(), pal.primary.name()));
        row->addWidget(badge);
    }
    auto *menu = new KitButton(icons::moreVert);
    menu->setObjectName(QStringLiteral("menu"));
    QPointer<LandingProxyPage> self(this);
    // The handlers keep their own copy of the entry, because the reference passed to makeCard()
    // points into m_store.items, which can change later. The menu actions test self again, as the
    // choice may come after the page has closed.
    connect(menu, &KitButton::clicked, this, [self, menu, entry] {
        if (!self)
            return;
        openActionMenu(menu, { ActionMenuItem { lt::edit, [self, entry] { if (self) self->editItem(entry); }, icons::edit, {} },
                               ActionMenuItem { lt::remove, [self, entry] { if (self) self->deleteItem(entry); },
                                                icons::deleteIcon, {} } });
    });
    row->addWidget(menu);
    column->addLayout(row);
    auto *toggle = new KitButton(active ? KitButton::Kind::outlined : KitButton::Kind::tonal, active ? lt::disable : lt::enable);
    toggle->setObjectName(QStringLiteral("toggle"));
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(toggle, &KitButton::clicked, this, [self, entry] {
        if (self)
            self->toggleActive(entry);
    });
    column->addSpacing(6);
    column->addWidget(toggle);
    return card;
}

// Takes the entry by value, since redraw() deletes the card whose handler supplied it. Enabling B
// while A is active simply replaces the id; toggling the active entry clears it.
QCoro::Task<> LandingProxyPage::toggleActive(LandingProxy entry)
{
    QPointer<LandingProxyPage> self(this);
    if (m_store.activeId && *m_store.activeId == entry.id)
        m_store.activeId = std::nullopt;
    else
        m_store.activeId = entry.id;
    co_await saveStore();
    if (self)
        redraw();
    // Runs even when the page is gone: the changed selection has been saved by then, and the
    // restart needs no member.
    co_await restartCoreNow();
}

QCoro::Task<std::optional<bool>> LandingProxyPage::confirmDeleteDialog(LandingProxy entry)
{
    // Without a label the question names the address alone, without the port that the card title
    // shows.
    const QString name = entry.label.isEmpty() ? entry.ip : entry.label;
    QLabel *text = dialogText(QStringLiteral("确定要删除 \"") + name + QStringLiteral("\" 吗？"));
    const QList<MessageDialogButton> buttons { MessageDialogButton { lt::cancel, false, false },
                                               MessageDialogButton { lt::remove, true, true } };
    const QColor iconColor;
    RouteResult result;
    result = co_await execMessageDialog(this, 0, iconColor, lt::deleteTitle, text, buttons);
    // A dialog that closes without a result gives nullopt, kept apart from an explicit false.
    // deleteItem() goes on only with true.
    if (!result)
        co_return std::nullopt;
    co_return result->toBool();
}

QCoro::Task<> LandingProxyPage::deleteItem(LandingProxy entry)
{
    QPointer<LandingProxyPage> self(this);
    std::optional<bool> answer;
    answer = co_await confirmDeleteDialog(entry);
    if (!self || answer != std::optional<bool>(true))
        co_return;
    // Read after the dialog, because the active id may have changed while it was open, and before
    // the removal, which clears it. The result also decides on the restart once the page may no
    // longer exist.
    const bool wasActive = m_store.activeId && *m_store.activeId == entry.id;
    m_store.items.removeIf([&entry](const LandingProxy &p) { return p.id == entry.id; });
    // Clearing the id keeps it from naming an entry that is no longer in the list. Deleting an
    // inactive entry leaves it alone and needs no restart.
    if (wasActive)
        m_store.activeId = std::nullopt;
    co_await saveStore();
    if (wasActive)
        co_await restartCoreNow();
    if (self)
        redraw();
}

QCoro::Task<std::optional<LandingProxy>> LandingProxyPage::openEditor(std::optional<LandingProxy> entry)
{
    PageOrSideSheetOptions options;
    options.width = 400;
    // The callback and this coroutine share ownership of the result, so it stays valid whichever
    // of them ends first. It is read only after the route has finished.
    auto result = std::make_shared<RouteResult>();
    Route *route = showPageOrSideSheet(
        this, [entry](widgets::SheetType type) { return new LandingProxyEditDialog(type, entry); }, options,
        [result](const RouteResult &value) { *result = value; });
    if (!route)
        co_return std::nullopt;
    co_await qCoro(route, &Route::finished);
    // The route closed without an entry, as when the user backs out, so the callers change
    // nothing.
    if (!*result)
        co_return std::nullopt;
    co_return landingFromVariant(**result);
}

QCoro::Task<> LandingProxyPage::editItem(LandingProxy entry)
{
    QPointer<LandingProxyPage> self(this);
    std::optional<LandingProxy> result;
    result = co_await openEditor(entry);
    if (!self || !result)
        co_return;
    // The entry is looked up again by id, because the list may have changed while the editor was
    // open. A match is replaced in place and keeps its position; if it has been deleted meanwhile,
    // the edit is dropped without a save.
    bool found = false;
    for (LandingProxy &p : m_store.items) {
        if (p.id == result->id) {
            p = *result;
            found = true;
            break;
        }
    }
    if (!found)
        co_return;
    // Worked out before the save, since m_store may be gone with the page when the restart is
    // decided.
    const bool isActive = m_store.activeId && *m_store.activeId == result->id;
    co_await saveStore();
    if (self)
        redraw();
    // The active entry's change reaches the core only with a new configuration.
    if (isActive)
        co_await restartCoreNow();
}

QCoro::Task<> LandingProxyPage::addItem()
{
    QPointer<LandingProxyPage> self(this);
    std::optional<LandingProxy> result;
    result = co_await openEditor(std::nullopt);
    if (!self || !result)
        co_return;
    // The new entry goes to the end of the list and is not made active, so the core needs no
    // restart here.
    m_store.items.append(*result);
    co_await saveStore();
    if (self)
        redraw();
}

} // namespace tv::pages::profiles

/*
 * Builds the tiles of the feature sheet and ties them to the state providers, the app's services
 * and the campus mode task. makeFeatureGrid() asks makeDashboardCard() for a widget per value, and
 * each such widget is a holder around a card from makeCard(). On the switch cards control runs in
 * a circle: a click is put back at once, the wanted value goes to a provider or a task, and the
 * provider's listener calls refresh(), which moves the switch. Changing campus mode is a coroutine
 * that can outlast the view, so it holds the view in a QPointer and tests it after each wait.
 */
#include "pages/dashboard/DashboardCards.h"

#include "controller/GlobalState.h"
#include "controller/SafeRun.h"
#include "core/CampusMode.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/DashboardModel.h"
#include "pages/dashboard/DashboardSupport.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/AppDialog.h"
#include "widgets/Cards.h"
#include "widgets/LayoutUtils.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"
#include "widgets/StaggeredGrid.h"
#include "widgets/TextMetrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages {

using namespace widgets;

namespace {

constexpr double cardRadius = 14;

namespace glyph {
constexpr char32_t tun = 0xE1BD; // settings_ethernet
constexpr char32_t systemProxy = 0xE30A; // computer
constexpr char32_t vpn = 0xE62F; // vpn_key
constexpr char32_t intranet = 0xE894; // language
constexpr char32_t campus = 0xE80C; // school
constexpr char32_t script = 0xE86F; // code
constexpr char32_t rules = 0xE8EF; // rule list
constexpr char32_t landing = 0xE55F; // place
constexpr char32_t notice = 0xE86C; // check_circle
} // namespace glyph

// A plain card of one grid row with a header.
CommonCard *makeCard(QWidget *body, std::function<QString()> label, char32_t icon, QWidget *parent)
{
    // The label comes as a function, not as a string, so that the header can be asked for again in
    // another language.
    auto *card = new CommonCard(widgets::CommonCardType::plain, cardRadius, body, parent);
    widgets::retranslate(card, [card, label, icon] { card->setInfo(Info { label(), icon }); });
    // One grid row high, with the fraction cut off. The height is fixed, so a body has to fit
    // under the header; it cannot stretch the card.
    card->setFixedHeight(int(columnsWidth(1)));
    // Cards without an action still take presses, doing nothing.
    card->setOnPressed([] {});
    // Callers that want an action set their own handler on the returned card, which has to happen
    // after this function, or the empty one would replace it.
    return card;
}

// "Options" on the left (one line, two points under title-small, softened),
// the switch on the right.
QWidget *optionsRow(KitSwitch *toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(int(cardInset()), 0, int(cardInset()), int(cardInset()) / 2);
    auto *label = new TooltipText(texts().options(), TextStyle::titleSmall, row);
    widgets::retranslateLater(label, [label] { label->setText(texts().options()); });
    QFont font = label->font();
    // Two pixels under the style's size but never under 8: a style of 14 gives 12, one of 9 would
    // give 7 and is held at 8.
    font.setPixelSize(std::max(8, int(textStyleSpec(TextStyle::titleSmall).sizePx) - 2));
    label->setFont(font);
    label->setColor(softenTextColor(KitTheme::instance().palette().onSurface));
    layout->addWidget(label, 1);
    // The layout makes the row the switch's parent, so a switch created without one is owned from
    // here on.
    layout->addWidget(toggle, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// A card inside a plain holder, so the grid owns one widget per tile.
QWidget *holderOf(QWidget *self, CommonCard *card)
{
    // Adding the card to this layout gives it `self` as parent; that is why the cards can be made
    // with a null parent.
    auto *layout = new QVBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    return self;
}

// A free coroutine with the card in a QPointer parameter: the parameter lives in the coroutine's
// own frame, so the card may be deleted while the task is still running.
QCoro::Task<> runCampusTask(QPointer<CampusNetworkCard> card, bool enable)
{
    const std::optional<bool> done = co_await changeCampusMode(QPointer<QWidget>(card.data()), enable);
    // `done` tells whether there is a result at all, `*done` whether it succeeded. A failed task
    // is therefore signalled too, with false, while a declined question or a vanished view signals
    // nothing.
    if (done && card)
        Q_EMIT card->taskFinished(enable, *done);
}

} // namespace

// ---- quick toggles ---------------------------------------------------------------

QuickToggleCard::QuickToggleCard(DashboardWidget kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    std::function<QString()> label;
    char32_t icon = 0;
    switch (kind) {
    case DashboardWidget::tunButton:
        label = [] { return texts().tun(); };
        icon = glyph::tun;
        setObjectName(QStringLiteral("tunCard"));
        break;
    case DashboardWidget::systemProxyButton:
        label = [] { return texts().systemProxy(); };
        icon = glyph::systemProxy;
        setObjectName(QStringLiteral("systemProxyCard"));
        break;
    // Every other kind is handled as VPN. The switch below, value(), setValue() and openSheet()
    // fall back the same way, so a new kind needs its own case in all of them.
    default:
        label = [] { return QStringLiteral("VPN"); };
        icon = glyph::vpn;
        setObjectName(QStringLiteral("vpnCard"));
        break;
    }
    m_switch = new KitSwitch(false);
    m_switch->setObjectName(QStringLiteral("cardSwitch"));
    m_card = makeCard(optionsRow(m_switch, nullptr), label, icon, nullptr);
    // Takes the place of the empty handler set by makeCard().
    m_card->setOnPressed([this] { openSheet(); });
    holderOf(this, m_card);
    // The switch shows the providers' value only: a click asks for the change.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        // Qt has already flipped the button when clicked() arrives, so `checked` is the wanted
        // state. From off, a click gives true: the switch goes back to off, setValue(true) changes
        // the provider, and its listener turns the switch on. The blocker keeps toggled() from
        // going out for the step back.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(!checked);
        setValue(checked);
    });
    auto &container = dashboardContainer();
    // Each listener watches one flag picked out of a larger config. It ignores the values it is
    // handed, since refresh() reads the provider itself.
    switch (kind) {
    case DashboardWidget::tunButton:
        container.listen(
            state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.tun.enable; }), this,
            [this](const std::optional<bool> &, const bool &) { refresh(); });
        break;
    case DashboardWidget::systemProxyButton:
        container.listen(
            state::select(state::networkSettingProvider, [](const config::NetworkProps &p) { return p.systemProxy; }), this,
            [this](const std::optional<bool> &, const bool &) { refresh(); });
        break;
    default:
        container.listen(state::select(state::vpnSettingProvider, [](const config::VpnProps &p) { return p.enable; }), this,
                         [this](const std::optional<bool> &, const bool &) { refresh(); });
        break;
    }
    // The listeners above are not asked to fire at once and the switch was built as off, so the
    // first state has to be fetched here.
    refresh();
}

bool QuickToggleCard::value() const
{
    auto &container = dashboardContainer();
    switch (m_kind) {
    case DashboardWidget::tunButton:
        return container.read(state::patchClashConfigProvider).tun.enable;
    case DashboardWidget::systemProxyButton:
        return container.read(state::networkSettingProvider).systemProxy;
    default:
        return container.read(state::vpnSettingProvider).enable;
    }
}

void QuickToggleCard::setValue(bool value)
{
    // Each update gets the whole config by value, changes one field and returns it, so the other
    // settings stay as they are. The switch is not touched here; it follows through the listener.
    auto &container = dashboardContainer();
    switch (m_kind) {
    case DashboardWidget::tunButton:
        container.update(state::patchClashConfigProvider, [value](config::ClashConfig c) {
            c.tun.enable = value;
            return c;
        });
        break;
    case DashboardWidget::systemProxyButton:
        container.update(state::networkSettingProvider, [value](config::NetworkProps p) {
            p.systemProxy = value;
            return p;
        });
        break;
    default:
        container.update(state::vpnSettingProvider, [value](config::VpnProps p) {
            p.enable = value;
            return p;
        });
        break;
    }
}

void QuickToggleCard::refresh()
{
    // setChecked() emits toggled() but not clicked(), so this cannot start another change; the
    // blocker keeps toggled() quiet as well.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(value());
}

void QuickToggleCard::openSheet()
{
    // The sheet's builder gets copies of the kind and the title and a guarded pointer to the card,
    // so it does not need the card to be alive when it runs.
    const DashboardWidget kind = m_kind;
    const QString title = kind == DashboardWidget::tunButton ? texts().tun()
        : kind == DashboardWidget::systemProxyButton         ? texts().systemProxy()
                                                             : QStringLiteral("VPN");
    QPointer<QuickToggleCard> self(this);
    showSheet(this, [kind, title, self](widgets::SheetType type) -> QWidget * {
        // The hook for the rows may be unset or may return an empty list; both end in the single
        // fallback row below.
        QList<QWidget *> rows;
        if (const auto quickRows = controller::appServices().quickSettingRows)
            rows = quickRows(kind);
        if (rows.isEmpty()) {
            // Without the settings pages' rows, the card's own switch as a row.
            ListItemOptions options;
            options.title = title;
            // The state is read once, when the row is built, and is off if the card has gone. A
            // change goes through setValue(), so the card's own switch follows it too.
            options.delegate = SwitchDelegate { self ? self->value() : false, [self](bool v) {
                                                   if (self)
                                                       self->setValue(v);
                                               } };
            rows.append(new ListItem(options));
        }
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        for (QWidget *w : generateSection(rows))
            column->addWidget(w);
        // Takes up the spare height, so a short list of rows stays at the top.
        column->addStretch(1);
        return new AdaptiveSheetScaffold(type, body, title);
    });
}

// ---- intranet address ------------------------------------------------------------

IntranetIpCard::IntranetIpCard(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("intranetIpCard"));
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(int(cardInset()), 0, int(cardInset()), int(cardInset()) / 2);
    // Pushes the box down to the lower edge of the card.
    layout->addStretch(1);
    m_box = new FadeThroughBox(nullptr, Qt::AlignLeft | Qt::AlignBottom, body);
    // show() reads this height to size the spinner's square, so it must be set before the first
    // show(). A text height of 20.4 gives 22.4, cut to 22.
    m_box->setFixedHeight(int(TextMetrics::current().bodyMediumHeight() + 2));
    layout->addWidget(m_box);
    holderOf(this,
             makeCard(
                 body, [] { return texts().intranetIP(); }, glyph::intranet, nullptr));
    // The "no network" text depends on the language, so the current value is shown again instead
    // of only changing a label.
    widgets::retranslateLater(this, [this] { show(dashboardContainer().read(state::localIpProvider)); });
    // Fires at once, which makes the first call of show(); the box must exist by then. In the
    // first argument the outer optional stands for a previous value that may be missing, the inner
    // one for the address itself.
    dashboardContainer().listen(
        state::localIpProvider, this,
        [this](const std::optional<std::optional<QString>> &, const std::optional<QString> &ip) { show(ip); },
        { .fireImmediately = true });
}

std::optional<QString> IntranetIpCard::shownText() const
{
    // Null while the spinner is up, and also once the label has been deleted, since the member is
    // a QPointer.
    if (!m_text)
        return std::nullopt;
    return m_text->text();
}

void IntranetIpCard::show(const std::optional<QString> &ip)
{
    // There are three cases: no value means the address is still awaited and the star spins, an
    // empty string means no network, and anything else is shown as it is. With a box 22 high the
    // square is 22 by 22 and the star gets 18 by 18.
    if (!ip) {
        // A square box, 2 in from every side, with the spinning star.
        const int side = m_box->height();
        auto *square = new QWidget;
        square->setFixedSize(side, side);
        auto *inner = new QVBoxLayout(square);
        inner->setContentsMargins(2, 2, 2, 2);
        inner->addWidget(new SpinningStar(square));
        // Cleared by hand, not left to the old label's deletion, so shownText() answers none from
        // this moment on.
        m_text = nullptr;
        m_box->setChild(square);
        return;
    }
    const QString text = ip->isEmpty() ? texts().noNetwork() : *ip;
    auto *label = new TooltipText(text, TextStyle::bodyMedium);
    QFont font = label->font();
    font.setPixelSize(int(textStyleSpec(TextStyle::bodyMedium).sizePx) + 1);
    label->setFont(font);
    label->setColor(softenTextColor(KitTheme::instance().palette().onSurface));
    // Kept only to read the text back in shownText(); the label is handed to the box in the next
    // step.
    m_text = label;
    m_box->setChild(label);
}

// ---- shortcuts ---------------------------------------------------------------------

ShortcutCard::ShortcutCard(DashboardWidget kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    QString header, text;
    char32_t icon = 0;
    // The glyph's colour, read again at every theme change.
    std::function<QColor()> color;
    switch (kind) {
    case DashboardWidget::scriptsButton:
        header = QStringLiteral("覆写脚本");
        text = QStringLiteral("管理脚本");
        icon = glyph::script;
        color = [] { return KitTheme::instance().palette().primary; };
        setObjectName(QStringLiteral("scriptsCard"));
        break;
    case DashboardWidget::addedRulesButton:
        header = QStringLiteral("附加规则");
        text = QStringLiteral("管理规则");
        icon = glyph::rules;
        color = [] { return KitTheme::instance().palette().secondary; };
        setObjectName(QStringLiteral("addedRulesCard"));
        break;
    // Every other kind is the landing proxy shortcut; the choice of page in the press handler
    // falls back the same way.
    default:
        header = QStringLiteral("落地代理");
        text = QStringLiteral("管理代理");
        icon = glyph::landing;
        color = [] {
            // Looked up at each call, not stored, and a palette whose tertiary colour is not valid
            // gives the secondary one instead.
            const KitPalette &pal = KitTheme::instance().palette();
            return pal.tertiary.isValid() ? pal.tertiary : pal.secondary;
        };
        setObjectName(QStringLiteral("landingProxyCard"));
        break;
    }
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(int(cardInset()), 0, int(cardInset()), int(cardInset()) / 2);
    row->addStretch(1);
    auto *glyphLabel = new QLabel(KitTheme::iconText(icon), body);
    glyphLabel->setFont(KitTheme::iconFont(24));
    widgets::restyle(glyphLabel,
                     [glyphLabel, color] { glyphLabel->setStyleSheet(QStringLiteral("color: %1;").arg(color().name())); });
    row->addWidget(glyphLabel);
    row->addSpacing(8);
    auto *label = new TooltipText(text, TextStyle::bodyMedium, body);
    row->addWidget(label);
    row->addStretch(1);
    // The header is a fixed string, so it reads the same in every language; it is wrapped in a
    // function because makeCard() expects one.
    m_card = makeCard(body, [header] { return header; }, icon, nullptr);
    m_card->setOnPressed([this] {
        // The services are read at the press, not in the constructor, so a page registered after
        // the card was made is still found.
        const controller::AppServices &s = controller::appServices();
        const std::function<QWidget *()> page = m_kind == DashboardWidget::scriptsButton ? s.overwriteScriptsPage
            : m_kind == DashboardWidget::addedRulesButton                               ? s.addedRulesPage
                                                                                         : s.landingProxyPage;
        // Without a registered page the press does nothing. The check has to come before the sheet
        // is opened, as calling an empty std::function throws.
        if (!page)
            return;
        PageOrSideSheetOptions options;
        options.width = 400;
        options.blur = true;
        showPageOrSideSheet(this, [page](widgets::SheetType) { return page(); }, options);
    });
    holderOf(this, m_card);
}

// ---- campus network ------------------------------------------------------------------

QCoro::Task<std::optional<bool>> changeCampusMode(QPointer<QWidget> context, bool enable)
{
    // `context` is a QPointer taken by value, so it stays in the coroutine's frame. Either wait
    // below may outlast the view, so it is tested again after each.
    controller::GlobalState &global = controller::appGlobal();
    if (enable) {
        const QString note = texts().campusNetworkNote();
        const QString title = texts().campusNetworkMode();
        const std::optional<bool> answer = co_await global.showConfirmDialog(note, title);
        // Only an explicit yes goes on. The answer may be empty, false or true, and a plain test
        // of the optional would take false for a yes.
        if (answer != std::optional<bool>(true) || !context)
            co_return std::nullopt;
    }
    const core::CampusModeServices campus = dashboardCampusServices();
    // Leaving the mode is the controller's reset, which tells this page
    // (while it is shown) when it is done.
    const auto reset = controller::appResetCoreConfigAndRestart();
    // Handed to the reset, which may call it after the view is gone; the QPointer then turns it
    // into a no-op.
    const auto notice = [context](const QString &text) {
        if (context)
            showMessageOnContext(context, text);
    };
    // Picks the task and returns it without awaiting it; safeRun() gets the lambda and calls it.
    // The return type is deduced, so both returns must give the same type. The reset is looked at
    // only when leaving the mode.
    auto task = [campus, enable, reset, notice]() {
        if (enable)
            return core::enableCampusModeTask(campus);
        return reset ? reset(notice) : core::disableCampusModeTask(campus);
    };
    controller::SafeRunOptions options;
    options.title = texts().campusNetworkMode();
    const std::optional<bool> done = co_await controller::safeRun(global, task, options);
    // The task has already run here, so none can also mean that the mode was changed while the
    // view went away.
    if (!context)
        co_return std::nullopt;
    // Switching on reports here, and so does switching off without a reset. When a reset was used
    // it had `notice` for its own message, and a second one here would double it. A failed task
    // gets no message from this function.
    if (done && (enable || !reset))
        showMessageOnContext(context, enable ? texts().campusNetworkEnabled() : texts().campusNetworkDisabled());
    // Only whether a result came back counts, not its value: an empty `done` gives false, a filled
    // one gives true.
    co_return done.has_value();
}

CampusNetworkCard::CampusNetworkCard(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("campusNetworkCard"));
    m_switch = new KitSwitch(false);
    m_switch->setObjectName(QStringLiteral("cardSwitch"));
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(int(cardInset()), 0, int(cardInset()), int(cardInset()) / 2);
    row->addStretch(1);
    row->addWidget(m_switch);
    m_card = makeCard(
        body, [] { return texts().campusNetworkMode(); }, glyph::campus, nullptr);
    holderOf(this, m_card);
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        const QSignalBlocker block(m_switch);
        // The step back matters most here, as the question may be declined: from off, a click and
        // a "no" leave the switch off without further work. After a "yes" it moves when the
        // providers change.
        m_switch->setChecked(!checked);
        onChanged(checked);
    });
    // The mode is worked out from two providers, so both are watched; a change in either one can
    // turn the switch.
    auto &container = dashboardContainer();
    container.listen(state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.dns.useHosts; }),
                     this, [this](const std::optional<bool> &, const bool &) { refresh(); });
    container.listen(state::overrideDnsProvider, this, [this](const std::optional<bool> &, const bool &) { refresh(); });
    refresh();
}

bool CampusNetworkCard::value() const
{
    auto &container = dashboardContainer();
    return core::isCampusModeOn(container.read(state::patchClashConfigProvider), container.read(state::overrideDnsProvider));
}

void CampusNetworkCard::refresh()
{
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(value());
}

void CampusNetworkCard::onChanged(bool value)
{
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its Task object. Its end is told by taskFinished().
    runCampusTask(QPointer<CampusNetworkCard>(this), value);
}

void showMessageOnContext(QWidget *context, const QString &text)
{
    if (!context)
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contextNotice"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(24, 20, 24, 20);
    auto *icon = new QLabel(KitTheme::iconText(glyph::notice), content);
    icon->setFont(KitTheme::iconFont(24));
    widgets::useKitColor(icon, QPalette::WindowText, &KitPalette::primary);
    row->addWidget(icon);
    row->addSpacing(12);
    auto *label = new QLabel(text, content);
    // Keeps QLabel from guessing rich text, so a message with angle brackets is shown letter by
    // letter.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    content->setAutoFillBackground(true);
    AppDialogOptions options;
    options.context = context;
    // A press outside the dialog does not close it; the timer below does.
    options.barrierDismissible = false;
    QPointer<DialogRoute> route = showAppDialog(content, options);
    // No dialog was opened, so there is nothing for a timer to close.
    if (!route)
        return;
    QPointer<QWidget> alive(context);
    // Both pointers are guarded because the view or the dialog can go within the 2000 ms. The
    // isClosing() test avoids closing a route a second time.
    controller::appClock().startTimer(2000, [route, alive] {
        if (alive && route && !route->isClosing())
            route->close();
    });
}

// ---- the grid --------------------------------------------------------------------------

QWidget *makeDashboardCard(DashboardWidget widget, QWidget *parent)
{
    // There is no default, so a compiler with switch warnings on can point out a value added to
    // the enum. This mapping also means that only vpnButton and landingProxyButton reach the
    // fallback cases of the two card classes from here.
    switch (widget) {
    case DashboardWidget::tunButton:
    case DashboardWidget::systemProxyButton:
    case DashboardWidget::vpnButton:
        return new QuickToggleCard(widget, parent);
    case DashboardWidget::intranetIp:
        return new IntranetIpCard(parent);
    case DashboardWidget::campusNetwork:
        return new CampusNetworkCard(parent);
    case DashboardWidget::scriptsButton:
    case DashboardWidget::addedRulesButton:
    case DashboardWidget::landingProxyButton:
        return new ShortcutCard(widget, parent);
    case DashboardWidget::outboundMode:
    case DashboardWidget::trafficUsage:
        break;
    }
    return nullptr;
}

int featureSheetColumns(DashboardWidget widget)
{
    switch (widget) {
    case DashboardWidget::tunButton:
    case DashboardWidget::systemProxyButton:
    case DashboardWidget::vpnButton:
        // A whole row of the sheet: the header ("Системный прокси") and the
        // "Options" line with its switch do not fit half of it in every language.
        return 8;
    default:
        return dashboardWidgetColumns(widget);
    }
}

QScrollArea *makeFeatureGrid(const QList<DashboardWidget> &widgets, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("featureGrid"));
    // The content follows the viewport's width, so the horizontal bar can stay off and only the
    // height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *padding = new QVBoxLayout(inner);
    padding->setContentsMargins(16, 16, 16, 16);
    auto *grid = new StaggeredGrid(8, 8, 8, inner);
    for (DashboardWidget w : widgets) {
        // Values without a card give null and are skipped, so the list may hold outbound mode or
        // traffic usage and no gap is left for them.
        if (QWidget *card = makeDashboardCard(w))
            grid->addTile(card, featureSheetColumns(w));
    }
    padding->addWidget(grid);
    // Keeps the grid at the top when the sheet is higher than its cards.
    padding->addStretch(1);
    // Called once the layout is filled, since QScrollArea expects the widget's layout to be in
    // place. The scroll area owns `inner` from here on.
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace tv::pages

/*
 * Builds the dashboard page, a title bar over one scrolling column with the top card and the
 * connect area, and keeps it in step with the providers. The constructor makes the widgets, then
 * registers the listeners, and last brings everything to the current state. The refresh methods
 * read their state afresh instead of taking it from the listener, so changes of state, theme and
 * language can share them. Taps go the other way, to the controller, the debouncer or a sheet. The
 * first show starts the notice check, whose result comes back through the signal of
 * DashboardNoticeState.
 */
#include "pages/dashboard/DashboardPage.h"

#include "base/Debouncer.h"
#include "base/Enum.h"
#include "controller/GlobalState.h"
#include "controller/UpdateCheckController.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/DashboardCards.h"
#include "pages/dashboard/DashboardConnectButton.h"
#include "pages/dashboard/DashboardModel.h"
#include "pages/dashboard/DashboardNotices.h"
#include "pages/dashboard/DashboardSupport.h"
#include "pages/dashboard/SpeedRow.h"
#include "pages/dashboard/SubscriptionCard.h"
#include "pages/dashboard/UpdateCheckViews.h"
#include "panel/NoticeMarqueeText.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"
#include "widgets/MarqueeView.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>

namespace tv::pages {

using namespace widgets;

namespace {

namespace glyph {
constexpr char32_t coreOk = 0xE86C; // check_circle
constexpr char32_t coreDown = 0xE000; // error
constexpr char32_t coreBusy = 0xE627; // sync
constexpr char32_t notices = 0xE7F4; // notifications
constexpr char32_t feature = 0xE8F0; // view_module... grid of features
constexpr char32_t campaign = 0xEF49; // campaign (notice bar)
} // namespace glyph

// A rounded, outlined container.
class OutlinedBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const KitPalette &pal = KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A 1-pixel pen is centred on its path, so the path is moved in by half a pixel. In a box
        // 100 wide it runs from 0.5 to 99.5 and the line fills the outermost pixels instead of
        // being cut in half.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(path, pal.surfaceContainerLowest);
        p.setPen(QPen(pal.outlineVariant, 1));
        p.drawPath(path);
    }
};

// The notice bar: one line of the shown notices; a tap opens the notice center.
class NoticeBar : public QWidget
{
public:
    // May be left empty; a tap then does nothing.
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the bar, as after dragging off it, is not a tap.
        if (rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

// The bar's band: a light tint of the primary container colour, rounded.
class NoticeBand : public NoticeBar
{
public:
    using NoticeBar::NoticeBar;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const KitPalette &pal = KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // There is no outline here, so the shape can use the full rectangle without the half-pixel
        // inset of OutlinedBox.
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, withAlpha(pal.primaryContainer, 96));
    }
};

} // namespace

// The debouncer is borrowed, not owned, and must outlive the page, because every connect tap uses
// it. Null selects the process-wide one.
DashboardPage::DashboardPage(Debouncer *debouncer, QWidget *parent)
    : QWidget(parent)
    , m_debouncer(debouncer ? debouncer : &Debouncer::instance())
{
    setObjectName(QStringLiteral("dashboardPage"));
    // One column at every width: the top card over the connect area, each at
    // its own height. When the window is too short for both the body scrolls;
    // nothing in the column is ever squeezed below the height it needs.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto *column = new QVBoxLayout(content);
    m_areas = new QBoxLayout(QBoxLayout::TopToBottom);
    m_areas->setSpacing(16);
    m_topCard = buildTopCard();
    m_connectArea = buildConnectArea();
    m_areas->addWidget(m_topCard);
    m_areas->addWidget(m_connectArea);
    column->addLayout(m_areas);
    // The stretch takes the spare height of a tall window, which keeps both areas at the top at
    // their own height.
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    // Lets the content follow the width of the viewport; without it the column would keep its own
    // size when the window changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget, because QScrollArea turns the automatic background on for
    // the widget it is given.
    content->setAutoFillBackground(false);

    // The scroll area becomes the scaffold's body, and applyLayout finds it again there to set the
    // margins.
    m_scaffold = new CommonScaffold(QString(), scroll, {}, this);
    m_scaffold->setAppBar(buildTitleBar());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    auto &container = dashboardContainer();
    container.listen(
        state::select(state::dashboardStateProvider, [](const state::DashboardState &s) { return s.contentWidth; }), this,
        [this](const std::optional<double> &, const double &width) { applyLayout(width); });
    container.listen(state::initProvider, this, [this](const std::optional<bool> &, const bool &) { refreshConnect(); });
    // Only whether there are profiles matters to refreshConnect, so the listener selects that
    // instead of the whole list.
    container.listen(
        state::select(state::profilesProvider, [](const QList<config::Profile> &list) { return !list.isEmpty(); }), this,
        [this](const std::optional<bool> &, const bool &) { refreshConnect(); });
    container.listen(state::runTimeProvider, this,
                     [this](const std::optional<std::optional<qint64>> &, const std::optional<qint64> &) { refreshConnect(); });
    container.listen(state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.mode; }),
                     this, [this](const std::optional<Mode> &, const Mode &) { refreshMode(); });
    container.listen(state::coreStatusProvider, this,
                     [this](const std::optional<CoreStatus> &, const CoreStatus &) { refreshCoreStatus(); });
    connect(&DashboardNoticeState::instance(), &DashboardNoticeState::shownNoticesChanged, this,
            &DashboardPage::refreshNoticeBar);
    // Buttons and labels were given colours of the old palette, so they get new ones here. The
    // outlined box and the notice band read the palette each time they paint and need only the
    // update.
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        refreshMode();
        refreshCoreStatus();
        applyTextColors();
        update();
    });
    // These calls use the widgets without testing for null, so they must follow the three build
    // methods. They show the state as it is now, before any listener has reported a change.
    applyTextColors();
    applyLayout(container.read(state::dashboardStateProvider).contentWidth);
    refreshConnect();
    refreshMode();
    refreshCoreStatus();
    refreshNoticeBar();
    // The texts that follow the state are read again by the same refreshes.
    widgets::retranslateLater(this, [this] {
        refreshConnect();
        refreshCoreStatus();
        refreshNoticeBar();
    });
}

// Two buttons stand for the core's status: one with text for connecting and disconnected, and an
// icon for connected. Both ask for the restart, and refreshCoreStatus shows one at a time.
QWidget *DashboardPage::buildTitleBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("dashboardTitleBar"));
    bar->setFixedHeight(CommonScaffold::titleBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    m_coreStatus = new KitButton(KitButton::Kind::filled, QString(), bar);
    m_coreStatus->setObjectName(QStringLiteral("coreStatusButton"));
    widgets::bindToolTip(m_coreStatus, [] { return texts().coreStatus(); });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // Task object.
    connect(m_coreStatus, &QAbstractButton::clicked, this, [] { runCoreRestart(); });
    row->addWidget(m_coreStatus);
    m_coreOk = new KitButton(glyph::coreOk, bar);
    m_coreOk->setObjectName(QStringLiteral("coreStatusIcon"));
    widgets::bindToolTip(m_coreOk, [] { return texts().coreStatus(); });
    connect(m_coreOk, &QAbstractButton::clicked, this, [] { runCoreRestart(); });
    row->addWidget(m_coreOk);
    const auto &package = controller::appGlobal().packageInfo();
    // While the package information is not there, the label reads just "V".
    auto *version = new QLabel(QStringLiteral("V") + (package ? package->version : QString()), bar);
    version->setObjectName(QStringLiteral("versionText"));
    widgets::useTextStyle(version, TextStyle::titleMedium);
    // This mark, not the object name, is how applyTextColors finds the labels it has to colour.
    version->setProperty("dashboardText", true);
    row->addWidget(version);
    row->addWidget(new UpdateBadge(controller::appUpdates(), bar));
    row->addStretch(1);
    auto *noticeButton = new KitButton(glyph::notices, bar);
    noticeButton->setObjectName(QStringLiteral("noticeCenterButton"));
    widgets::bindToolTip(noticeButton, [] { return texts().noticeCenter(); });
    // The title bar's button opens the center without notices: it loads them.
    connect(noticeButton, &QAbstractButton::clicked, this, [this] { openNoticeCenter({}); });
    row->addWidget(noticeButton);
    auto *featureButton = new KitButton(glyph::feature, bar);
    featureButton->setObjectName(QStringLiteral("featureButton"));
    widgets::bindToolTip(featureButton, [] { return texts().feature(); });
    connect(featureButton, &QAbstractButton::clicked, this, &DashboardPage::openFeatureSheet);
    row->addWidget(featureButton);
    return bar;
}

// The notice bar is hidden by refreshNoticeBar while there are no notices; the cards below it then
// move up.
QWidget *DashboardPage::buildTopCard()
{
    auto *box = new OutlinedBox;
    box->setObjectName(QStringLiteral("topCard"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto *bar = new NoticeBand(box);
    bar->setObjectName(QStringLiteral("noticeBar"));
    bar->setCursor(Qt::PointingHandCursor);
    // The notices are read at the tap, not now, since the fetch normally ends long after the bar
    // is built.
    bar->onTap = [this] { openNoticeCenter(notices()); };
    bar->setFixedHeight(34);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 0, 8, 0);
    barRow->setSpacing(8);
    auto *icon = new QLabel(KitTheme::iconText(glyph::campaign), bar);
    icon->setFont(KitTheme::iconFont(16));
    icon->setProperty("dashboardText", true);
    barRow->addWidget(icon);
    m_noticeText = new MarqueeView(bar);
    m_noticeText->setObjectName(QStringLiteral("noticeText"));
    widgets::useTextStyle(m_noticeText, TextStyle::bodySmall);
    // The text takes all the width left over, which holds the arrow at the right edge.
    barRow->addWidget(m_noticeText, 1);
    auto *arrow = new QLabel(KitTheme::iconText(icons::chevronRight), bar);
    arrow->setObjectName(QStringLiteral("noticeArrow"));
    arrow->setFont(KitTheme::iconFont(16));
    arrow->setProperty("noticeArrow", true);
    barRow->addWidget(arrow);
    m_noticeBar = bar;
    column->addWidget(bar);
    m_subscription = new SubscriptionCard(box);
    column->addWidget(m_subscription);
    // Both the factory and the card it returns are optional; without either the box ends with the
    // subscription card.
    if (const auto nodeCard = controller::appServices().nodeCard) {
        if (QWidget *node = nodeCard(box))
            column->addWidget(node);
    }
    return box;
}

QWidget *DashboardPage::buildConnectArea()
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("connectArea"));
    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(0, 0, 0, 0);
    // The inner column can be hidden as a whole while the area around it keeps its place in the
    // page's layout.
    m_connectColumn = new QWidget(area);
    auto *column = new QVBoxLayout(m_connectColumn);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter);
    // The narrow size (160 with a 64 icon) and the stopped state are only starting values;
    // applyLayout and refreshConnect set the real ones at the end of the constructor.
    m_connect = new DashboardConnectButton(connectButtonDiameter(false), connectButtonIconSize(false), false, m_connectColumn);
    connect(m_connect, &QAbstractButton::clicked, this, [this] { connectTap(*m_debouncer); });
    column->addWidget(m_connect, 0, Qt::AlignHCenter);
    m_clock = new QLabel(m_connectColumn);
    m_clock->setObjectName(QStringLiteral("runTimeText"));
    widgets::useTextStyle(m_clock, TextStyle::headlineSmall);
    m_clock->setAlignment(Qt::AlignCenter);
    m_clock->setProperty("dashboardText", true);
    column->addWidget(m_clock);
    m_speed = new SpeedRow(false, m_connectColumn);
    column->addWidget(m_speed);
    m_quickConnect = new QLabel(m_connectColumn);
    widgets::bindText(m_quickConnect, [] { return texts().openConnect(); });
    m_quickConnect->setObjectName(QStringLiteral("quickConnectText"));
    widgets::useTextStyle(m_quickConnect, TextStyle::titleMedium);
    m_quickConnect->setAlignment(Qt::AlignCenter);
    m_quickConnect->setProperty("dashboardText", true);
    column->addWidget(m_quickConnect);
    // The outbound-mode switch: exactly one of the two segments selected.
    auto *modes = new QWidget(m_connectColumn);
    modes->setObjectName(QStringLiteral("modeSwitch"));
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 8, 0, 0);
    modeRow->setSpacing(0);
    m_rule = new KitButton(KitButton::Kind::outlined, texts().rule(), modes);
    widgets::bindText(m_rule, [] { return texts().rule(); });
    m_rule->setObjectName(QStringLiteral("modeRule"));
    m_global = new KitButton(KitButton::Kind::outlined, texts().global(), modes);
    widgets::bindText(m_global, [] { return texts().global(); });
    m_global->setObjectName(QStringLiteral("modeGlobal"));
    for (auto [button, mode] : { std::pair { m_rule, Mode::rule }, std::pair { m_global, Mode::global } }) {
        button->setMinimumWidth(96);
        // Before C++20 a lambda cannot capture a structured binding, so the mode is copied into a
        // plain local.
        const Mode chosen = mode;
        connect(button, &QAbstractButton::clicked, this, [chosen] {
            // A tap on the mode already in use asks nothing of the controller. In direct mode
            // neither button matches, so both taps go through.
            if (dashboardContainer().read(state::patchClashConfigProvider).mode == chosen)
                return;
            controller::appChangeMode(chosen);
        });
        modeRow->addWidget(button);
    }
    column->addWidget(modes, 0, Qt::AlignHCenter);
    outer->addWidget(m_connectColumn, 0, Qt::AlignHCenter | Qt::AlignTop);
    return area;
}

// isVisibleTo leaves the page's own visibility out, so the answer holds even while the page is
// hidden. A plain isVisible would then be false for everything on it.
bool DashboardPage::connectAreaShown() const
{
    return m_connectColumn->isVisibleTo(this);
}

// refreshConnect shows either the clock or the quick-connect text, so the one that is not hidden
// is the status on screen.
QString DashboardPage::statusText() const
{
    return m_clock->isVisibleTo(this) ? m_clock->text() : m_quickConnect->text();
}

std::optional<Mode> DashboardPage::selectedMode() const
{
    // Direct mode has no button in the switch, so it is reported as no selection.
    const Mode mode = dashboardContainer().read(state::patchClashConfigProvider).mode;
    if (mode == Mode::direct)
        return std::nullopt;
    return mode;
}

KitButton *DashboardPage::coreStatusButton() const
{
    return m_coreOk->isVisibleTo(this) ? m_coreOk : m_coreStatus;
}

KitButton *DashboardPage::modeButton(Mode mode) const
{
    return mode == Mode::rule ? m_rule : mode == Mode::global ? m_global : nullptr;
}

// The limits themselves belong to the middle range. A width of 390 is compact (button 160, margins
// 8, 4, 8, 8), 800 is neither compact nor wide (160; 16, 8, 16, 16), and 1000 is wide (180, with
// the same margins as 800).
void DashboardPage::applyLayout(double contentWidth)
{
    // The flags follow the content width only when it changed.
    if (contentWidth == m_lastContentWidth)
        return;
    m_lastContentWidth = contentWidth;
    m_wide = isWideContent(contentWidth);
    m_compact = isCompactContent(contentWidth);
    m_connect->setDiameter(connectButtonDiameter(m_wide), connectButtonIconSize(m_wide));
    m_speed->setWide(m_wide);
    const int margin = m_compact ? 8 : 16;
    // The margins belong to the column inside the scroll area, so they scroll with the content and
    // do not narrow the scroll area itself.
    if (auto *scroll = qobject_cast<QScrollArea *>(m_scaffold->body()))
        scroll->widget()->layout()->setContentsMargins(margin, margin / 2, margin, margin);
}

// Called for four causes: initialisation, profiles, run time and language. It sets everything from
// the present state each time, so the order in which they arrive does not matter.
void DashboardPage::refreshConnect()
{
    auto &container = dashboardContainer();
    // The connect column appears only once the program is initialised and has at least one
    // profile. The widgets inside are brought up to date even while it is hidden, so they are
    // right when it appears.
    const bool shown = container.read(state::initProvider) && !container.read(state::profilesProvider).isEmpty();
    m_connectColumn->setVisible(shown);
    const std::optional<qint64> runTime = container.read(state::runTimeProvider);
    // Having a run time is what counts as running, so 0 shows the clock at "00:00:00" and only an
    // absent value brings back the quick-connect text.
    const bool running = runTime.has_value();
    m_connect->setRunning(running);
    m_clock->setVisible(running);
    m_speed->setVisible(running);
    m_quickConnect->setVisible(!running);
    // When stopped, the hidden clock keeps its last text; the next run replaces it here in the
    // same call that shows it.
    if (running)
        m_clock->setText(runTimeText(*runTime));
}

void DashboardPage::refreshMode()
{
    const KitPalette &pal = KitTheme::instance().palette();
    const Mode mode = dashboardContainer().read(state::patchClashConfigProvider).mode;
    for (auto [button, m] : { std::pair { m_rule, Mode::rule }, std::pair { m_global, Mode::global } }) {
        // In direct mode neither comparison holds, so both buttons are unchecked and take the
        // plain surface colours.
        const bool selected = mode == m;
        button->setChecked(selected);
        button->setColors(selected ? pal.primary : pal.surfaceContainer, selected ? pal.onPrimary : pal.onSurface);
    }
}

// The icon's visibility is the exact opposite of the text button's, so one of them is always
// offered. Colours are set again on each call because a theme change comes through here too.
void DashboardPage::refreshCoreStatus()
{
    const KitPalette &pal = KitTheme::instance().palette();
    const CoreStatus status = dashboardContainer().read(state::coreStatusProvider);
    m_coreOk->setVisible(status == CoreStatus::connected);
    m_coreStatus->setVisible(status != CoreStatus::connected);
    m_coreOk->setColors(pal.primaryContainer, pal.onPrimaryContainer);
    m_coreOk->setProperty("coreStatus", enumName(status));
    switch (status) {
    // The text button is hidden in this state, so its old text and colours can stay until the next
    // change.
    case CoreStatus::connected:
        break;
    case CoreStatus::connecting:
        m_coreStatus->setText(texts().connecting());
        m_coreStatus->setGlyph(glyph::coreBusy);
        m_coreStatus->setColors(pal.primary, pal.onPrimary);
        break;
    case CoreStatus::disconnected:
        m_coreStatus->setText(texts().disconnected());
        m_coreStatus->setGlyph(glyph::coreDown);
        m_coreStatus->setColors(pal.error, pal.onError);
        break;
    }
    m_coreStatus->setProperty("coreStatus", enumName(status));
    // The status texts differ in length, so the layout has to ask for the button's size again.
    m_coreStatus->updateGeometry();
}

// Goes through every label below the page and colours only those marked with a property. Labels
// created later are not reached until the next call, so a new one needs its mark before the
// constructor calls this.
void DashboardPage::applyTextColors()
{
    const KitPalette &pal = KitTheme::instance().palette();
    const QString text = QStringLiteral("color: %1;").arg(pal.onSurface.name());
    // The plain name() leaves out the alpha value; HexArgb keeps it, and without it the arrow
    // would not look faded.
    const QString faded = QStringLiteral("color: %1;").arg(withAlpha(pal.onSurfaceVariant, 150).name(QColor::HexArgb));
    for (QLabel *label : findChildren<QLabel *>(QString(), Qt::FindChildrenRecursively)) {
        // Labels of the subscription card and the cards colour themselves.
        if (label->property("dashboardText").toBool())
            label->setStyleSheet(text);
        else if (label->property("noticeArrow").toBool())
            label->setStyleSheet(faded);
    }
    // The moving text is coloured by its own setter, not by the label loop.
    if (m_noticeText)
        m_noticeText->setTextColor(pal.onSurfaceVariant);
}

void DashboardPage::refreshNoticeBar()
{
    const QList<Json> &notices = DashboardNoticeState::instance().shownNotices();
    // An empty list hides the whole band, not just its text.
    m_noticeBar->setVisible(!notices.isEmpty());
    // The width is measured again only when the text changes.
    m_noticeText->setText(panel::noticeMarqueeText(notices));
}

void DashboardPage::openFeatureSheet()
{
    // The sheet is made inside the callback because only there is its type known.
    showSheet(this, [](widgets::SheetType type) -> QWidget * {
        auto *sheet = new AdaptiveSheetScaffold(type, makeFeatureGrid(featureSheetWidgets()), texts().feature());
        sheet->setObjectName(QStringLiteral("featureSheet"));
        // The title was handed over as a finished text, so a language change has to set it again.
        widgets::retranslateLater(sheet, [sheet] { sheet->setTitle(texts().feature()); });
        return sheet;
    });
}

// Returns a copy, so a notice center opened from the bar is not touched when the shared list
// changes later.
QList<Json> DashboardPage::notices() const
{
    return DashboardNoticeState::instance().shownNotices();
}

// An empty list asks the center to load the notices itself. When the program supplies no page
// builder, nothing opens.
void DashboardPage::openNoticeCenter(const QList<Json> &notices)
{
    const auto builder = controller::appServices().noticeCenterPage;
    if (!builder)
        return;
    PageOrSideSheetOptions options;
    options.width = 400;
    // The notices are captured by value, since the reference passed in may name a temporary that
    // ends with the tap.
    showPageOrSideSheet(
        this, [builder, notices](widgets::SheetType type) { return builder(type, notices); }, options);
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page comes back into view; the flag keeps the notice
    // check to the first one.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The popup comes at least a second later, after two waits of 500 ms and the fetch, and the
    // page may be gone by then. The guarded pointer turns null in that case, where a captured this
    // would dangle.
    QPointer<QWidget> self(this);
    checkNoticePopup(self, [self](QString title, QString content) {
        if (!self)
            return;
        AppDialogOptions options;
        options.context = self;
        showAppDialog(new HtmlView(title, content), options);
    });
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

} // namespace tv::pages

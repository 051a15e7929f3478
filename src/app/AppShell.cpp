/*
 * Builds the main frame of the application, a page area with a rail at its side or a bar below it,
 * and keeps it in step with the state container. A click on an entry only writes the current page
 * label; the page area listens to that label and switches its stack, while the shell listens to
 * the navigation state and fills the rail or the bar anew. Pages are made by their slot when first
 * needed and deleted on leaving unless their entry says to keep them. Outside the mobile view each
 * page sits in a navigator of its own, and moving between the two forms must not lose what that
 * navigator holds.
 */
#include "app/AppShell.h"

#include "app/Navigation.h"
#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "controller/SubscriptionSync.h"
#include "l10n/AppLocalizations.h"
#include "panel/AccountData.h"
#include "panel/AccountProviders.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"
#include "widgets/Retranslate.h"

#include <QAbstractButton>
#include <QCoro/QCoroSignal>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv::app {

using state::NavigationItem;
using widgets::KitTheme;

// Only writes the label. The switch itself happens in HomePage's listener, and a label without an
// entry leaves the page as it is.
void toPage(state::ProviderContainer &container, PageLabel label)
{
    container.set(state::currentPageLabelProvider, label);
}

// Sliding needs all three: the setting on, the mobile view, and no forced jump. (true, true,
// false) animates; (true, false, false) jumps.
PageTransition pageTransitionFor(bool isAnimateToPage, bool isMobileView, bool jump)
{
    return (!isAnimateToPage || !isMobileView || jump) ? PageTransition::jump : PageTransition::animate;
}

namespace {

// The glyph the Debian Material Icons font has for each entry (the entries
// keep their design code points).
char32_t glyphFor(PageLabel label)
{
    // There is no default case, so a compiler can warn when a label is added without a glyph.
    switch (label) {
    case PageLabel::dashboard:
        return 0xE871; // dashboard
    case PageLabel::resources:
        return 0xE2C7; // folder
    case PageLabel::logs:
        return 0xE873; // description
    case PageLabel::plans:
        return 0xE8CC; // shopping_cart
    case PageLabel::more:
        return 0xE5D3; // more_horiz
    case PageLabel::profile:
        return 0xE7FD; // person
    case PageLabel::proxies:
        break;
    }
    // Reached by proxies, which shares the glyph of the more entry.
    return 0xE5D3;
}

// One navigation entry: icon (in a filled indicator when selected) and title.
class NavEntry : public QAbstractButton
{
public:
    // The kind decides the measures: rail entries are 80 px wide with a title of up to two lines,
    // bar entries share the width of the bar and have one line.
    enum class Kind { rail, bar };

    // A glyph of 0 means the one that belongs to the label. Selection and title display cannot be
    // changed afterwards, which is why the navigations build new entries for each new state.
    NavEntry(const NavigationItem &item, bool selected, bool showTitle, Kind kind, QWidget *parent, char32_t glyph = 0)
        : QAbstractButton(parent)
        , m_glyph(glyph ? glyph : glyphFor(item.label))
        , m_selected(selected)
        , m_showTitle(showTitle)
        , m_kind(kind)
    {
        // The callback holds its own copy of the item, as the caller's may be gone when it runs
        // again. A new text may wrap differently, so the size hint has to be asked for again.
        widgets::bindText(this, [this, item] {
            setAccessibleName(navigationTitle(item));
            updateGeometry();
            return navigationTitle(item);
        });
        setObjectName(QStringLiteral("nav_") + enumName(item.label));
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
    }

    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override
    {
        if (m_kind == Kind::rail) {
            if (!m_showTitle)
                return { 80, 48 };
            // A title that needs a second line makes the entry taller.
            const int extra = std::max<qsizetype>(0, titleLines().size() - 1) * QFontMetrics(titleFont()).lineSpacing();
            // 64 px hold one line and a second adds its line spacing: with a spacing of 16 the
            // entry is 80 px high. The lower bound of 0 keeps an empty list of lines from making
            // it shorter.
            return { 80, 64 + extra };
        }
        // The width is only a starting point, since the bar stretches its entries evenly. The
        // height is that of the bar.
        return { 64, 65 };
    }

    // The title as shown: wrapped at word boundaries into at most two lines
    // on the rail (one in the bar), the last cut only when a word is still
    // too long.
    QStringList titleLines() const
    {
        // The rail uses its fixed 80 px because sizeHint() calls this before the entry has been
        // given a size. The bar uses the real width, so an entry of 90 px leaves 86 for the text.
        const int width = (m_kind == Kind::rail ? 80 : std::max(this->width(), 64)) - 4;
        const int maxLines = m_kind == Kind::rail ? 2 : 1;
        const QFont font = titleFont();
        const QFontMetrics fm(font);
        QStringList lines;
        QTextLayout layout(text(), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // On the last line allowed, all the remaining text goes in and is cut to fit, and the
            // loop ends. That is the second line on the rail and the first in the bar.
            if (lines.size() == maxLines - 1) {
                lines.append(fm.elidedText(text().mid(line.textStart()).trimmed(), Qt::ElideRight, width));
                break;
            }
            lines.append(text().mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        // Word wrap does not break inside a word, so a line made of one long word can still be
        // wider than the entry.
        for (QString &line : lines) {
            if (fm.horizontalAdvance(line) > width)
                line = fm.elidedText(line, Qt::ElideRight, width);
        }
        return lines;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const widgets::KitPalette &p = KitTheme::instance().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int iconSize = (m_kind == Kind::bar && m_selected) ? 22 : 20;
        // The pill behind the icon. In an 80 px rail entry it starts at x 12, at y 4 above a title
        // or, in a 48 px entry without one, at y 8.
        QRectF indicator;
        if (m_kind == Kind::rail)
            indicator = QRectF((width() - 56) / 2.0, m_showTitle ? 4 : (height() - 32) / 2.0, 56, 32);
        else
            indicator = QRectF((width() - 36) / 2.0, 6, 36, 36);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(p.secondaryContainer);
            // Half the height in both cases, which makes the 32 px indicator a pill and the 36 px
            // one a circle.
            const double radius = m_kind == Kind::rail ? 16 : 18;
            painter.drawRoundedRect(indicator, radius, radius);
        }
        painter.setFont(KitTheme::iconFont(iconSize));
        painter.setPen(m_selected ? p.onSecondaryContainer : p.onSurfaceVariant);
        painter.drawText(indicator, Qt::AlignCenter, KitTheme::iconText(m_glyph));
        if (m_showTitle) {
            const QFont f = titleFont();
            painter.setFont(f);
            painter.setPen(m_selected ? p.onSurface : p.onSurfaceVariant);
            // What is left under the indicator. On the rail this starts at 4 + 32 + 2 = 38, which
            // leaves 26 px of a 64 px entry.
            const QRectF title(0, indicator.bottom() + 2, width(), height() - indicator.bottom() - 2);
            const QStringList lines = titleLines();
            // Drawn with the line breaks already worked out, so the text matches the height that
            // sizeHint() asked for.
            painter.drawText(title, Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
            // Whether the title had to be cut (read by the tests that check texts fit).
            const bool cut = !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !text().endsWith(QChar(0x2026));
            // A title whose own text ends in an ellipsis does not count as cut. Both properties
            // are only there once the entry has been painted with its title.
            setProperty("title", text());
            setProperty("titleCut", cut);
        }
    }

    // Measuring and drawing both take the font from here; with two different fonts the wrapped
    // lines would no longer fit.
    QFont titleFont() const { return KitTheme::instance().font(widgets::TextStyle::labelMedium); }

private:
    char32_t m_glyph;
    bool m_selected;
    bool m_showTitle;
    Kind m_kind;
};

// The application icon on a rounded square.
class AppIcon : public QWidget
{
public:
    explicit AppIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(50, 50);
        setObjectName(QStringLiteral("appIcon"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitTheme::instance().palette().surfaceContainerHighest);
        painter.drawRoundedRect(rect(), 14, 14);
        // Made at the first paint, when the application object exists, and then shared by later
        // paints.
        static const QIcon icon(QStringLiteral(":/assets/images/icon.svg"));
        icon.paint(&painter, QRect(8, 8, 34, 34));
    }
};

} // namespace

// ---- PageSlot -------------------------------------------------------------------

PageSlot::PageSlot(const NavigationItem &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("slot_") + enumName(item.label));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// Makes the page the first time it is needed; later calls do nothing until releasePage() has run.
// An entry without a builder gets a page that shows only its title.
void PageSlot::ensurePage()
{
    if (m_page)
        return;
    m_page = m_item.builder.create ? m_item.builder.create(nullptr) : createTitleOnlyPage(navigationTitle(m_item), nullptr);
    place();
}

void PageSlot::releasePage()
{
    // The navigator goes first and may take the page along as its child. Neither pointer is reset
    // here although ensurePage() and place() test them later, so both have to be of a kind that
    // turns null when its object is deleted.
    delete m_navigator;
    delete m_page;
}

// Before there is a page this only notes the mode; ensurePage() calls place() once the page is
// made.
void PageSlot::setWrapped(bool wrapped)
{
    m_wrapped = wrapped;
    place();
}

// Brings the page into the form m_wrapped asks for: inside a navigator, or directly in the slot.
// It can be called at any time, as it does nothing when the page is already in place.
void PageSlot::place()
{
    if (!m_page)
        return;
    // Wrapped means a navigator exists. That also covers a slot that was to be unwrapped, kept its
    // navigator because of open routes, and is now to be wrapped again.
    if (m_wrapped ? m_navigator != nullptr : m_page->parentWidget() == this)
        return;
    // The tab's navigator holds what the page pushed (an order's payment page
    // with its open dialog): it goes only once the last of them has closed,
    // so crossing the narrow width loses nothing.
    if (auto *held = qobject_cast<widgets::Navigator *>(m_navigator.data()); !m_wrapped && held && !held->routes().isEmpty())
        return;
    // Take the page out of where it is, then put it in its new place.
    m_page->setParent(nullptr);
    // The page has to be out by now, or it would be deleted as a child of the navigator.
    delete m_navigator;
    if (m_wrapped) {
        auto *navigator = new widgets::Navigator(this);
        navigator->setObjectName(QStringLiteral("pageNavigator"));
        navigator->setContent(m_page);
        // Queued: the navigator may go in place(), never inside its own signal.
        connect(
            navigator, &widgets::Navigator::routesChanged, this,
            [this] {
                // The mode is read when the queued call runs: if the slot is to be wrapped again
                // by then, the navigator stays.
                if (!m_wrapped)
                    place();
            },
            Qt::QueuedConnection);
        m_navigator = navigator;
        m_layout->addWidget(navigator);
    } else {
        m_layout->addWidget(m_page);
        // Changing the parent of a widget hides it, so it must be shown explicitly.
        m_page->show();
    }
}

// ---- HomePage -------------------------------------------------------------------

HomePage::HomePage(state::ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_stack(new QStackedWidget(this))
    , m_overlay(new QWidget(this))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A curve that starts fast and slows down towards the end.
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_animation->setEasingCurve(curve);
    m_animation->setDuration(animateMs);
    // The animated value is the x offset of the page on top, ending at 0. The stack may be empty,
    // hence the test.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (QWidget *page = m_stack->currentWidget())
            page->move(value.toInt(), 0);
    });

    // The overlay: a dimmed layer with a card; a tap on the layer hides it.
    m_overlay->setObjectName(QStringLiteral("checkingOverlay"));
    m_overlay->setAttribute(Qt::WA_StyledBackground, true);
    m_overlay->setStyleSheet(QStringLiteral("#checkingOverlay{background:rgba(0,0,0,77);}"));
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    auto *card = new QLabel(l10n::AppLocalizations::current().checkingSubscription(), m_overlay);
    card->setObjectName(QStringLiteral("checkingCard"));
    QFont bold = KitTheme::instance().font(widgets::TextStyle::bodyLarge);
    bold.setPixelSize(16);
    bold.setBold(true);
    card->setFont(bold);
    card->setStyleSheet(
        QStringLiteral("#checkingCard{background:%1;color:%2;border-radius:16px;padding:20px;}")
            .arg(KitTheme::instance().palette().surfaceContainerHigh.name(), KitTheme::instance().palette().onSurface.name()));
    overlayLayout->addWidget(card, 0, Qt::AlignCenter);
    // The layer is a plain widget, so its taps are handled in HomePage::eventFilter().
    m_overlay->installEventFilter(this);
    m_card = card;
    m_overlay->hide();

    // Start: the first page, then follow the label and the entries.
    const auto items = m_container.read(state::currentNavigationItemsStateProvider).value;
    // The slots must exist before the label can be looked up among them.
    rebuild(items);
    const PageLabel label = m_container.read(state::currentPageLabelProvider);
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i)->item().label == label) {
            m_stack->setCurrentIndex(i);
            m_slots.at(i)->ensurePage();
            break;
        }
    }
    // When the label has no entry the stack still shows its first slot, which needs a page too.
    // For a slot found above this does nothing.
    if (m_stack->currentIndex() >= 0 && m_stack->currentIndex() < m_slots.size())
        m_slots.at(m_stack->currentIndex())->ensurePage();
    applyMode(m_container.read(state::viewModeProvider));

    m_container.listen(state::currentPageLabelProvider, this,
                       [this](const std::optional<PageLabel> &previous, const PageLabel &next) {
                           if (previous != next)
                               goToPage(next);
                       });
    m_container.listen(
        state::currentNavigationItemsStateProvider, this,
        [this](const std::optional<state::NavigationItemsState> &previous, const state::NavigationItemsState &next) {
            // With more or fewer entries the current label may have gained its entry only now, so
            // the page is looked up again, as a jump without the slide.
            const bool countChanged = !previous || previous->value.size() != next.value.size();
            rebuild(next.value);
            if (countChanged)
                goToPage(m_container.read(state::currentPageLabelProvider), true);
        });
    m_container.listen(state::viewModeProvider, this,
                       [this](const std::optional<ViewMode> &, const ViewMode &mode) { applyMode(mode); });

    // The subscription check follows the login and account-refresh signals;
    // the overlay shows while it checks. It runs with the application
    // controller (a shell without one, in a test, checks nothing).
    if (controller::appServices().app) {
        m_sync = std::make_unique<controller::HomePageState>(controller::appAccountServices());
        m_sync->onCheckingChanged = [this] {
            if (m_sync->checking())
                showOverlay();
            else
                hideOverlay();
        };
        // The task is looked up each time it is wanted, so one that is set after this page was
        // built is still found.
        m_sync->scheduleHomeTask = [] {
            if (const auto task = controller::appServices().homeTask)
                task();
        };
        // Comes last, so that no signal can start a check before the callbacks above are set.
        m_sync->listenToAccountSignals(this);
    }
}

HomePage::~HomePage()
{
    // The flags are set while the sync object still exists; it is itself destroyed after this
    // body, with the other members.
    if (m_sync) {
        m_sync->disposed = true;
        m_sync->mounted = false;
    }
}

void HomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstShown)
        return;
    // Keeps the check to the first time the page is shown; hiding and showing the window again
    // does not repeat it.
    m_firstShown = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        if (m_sync)
            m_sync->checkSubscription(false);
    });
}

// Matches the slots to a new list of entries: those that still fit are reused, the others are
// replaced. Afterwards position i in m_slots is also position i in the stack, which goToPage() and
// handleBack() depend on.
void HomePage::rebuild(const QList<NavigationItem> &items)
{
    // Slots are kept by label, so kept pages keep their state across changes.
    QList<PageSlot *> next;
    for (const NavigationItem &item : items) {
        PageSlot *found = nullptr;
        for (PageSlot *slot : std::as_const(m_slots)) {
            // The builder must match as well; the same label with another builder gets a new slot,
            // so the old page is not shown for it.
            if (slot->item().label == item.label && slot->item().builder == item.builder) {
                found = slot;
                break;
            }
        }
        if (!found)
            found = new PageSlot(item, m_stack);
        next.append(found);
    }
    // Noted first, because taking widgets out of the stack changes which one is current.
    QWidget *current = m_stack->currentWidget();
    for (PageSlot *slot : std::as_const(m_slots)) {
        if (!next.contains(slot)) {
            m_stack->removeWidget(slot);
            // Removing a slot from the stack does not delete it. The deletion is put off, so
            // `current` may still be looked at below even if it points to this slot.
            slot->deleteLater();
        }
    }
    // Taking the kept slots out and adding them all again gives the stack the order of the
    // entries. If logs comes in between dashboard and more, the slot of more moves from 1 to 2.
    for (PageSlot *slot : std::as_const(next))
        m_stack->removeWidget(slot);
    for (PageSlot *slot : std::as_const(next))
        m_stack->addWidget(slot);
    m_slots = next;
    // Back to the page that was showing, if it is still there. Otherwise the stack's own choice
    // stands until goToPage() is called.
    if (auto *slot = qobject_cast<PageSlot *>(current); slot && m_slots.contains(slot))
        m_stack->setCurrentWidget(slot);
    // New slots do not know the view mode yet.
    applyMode(m_container.read(state::viewModeProvider));
}

// Every mode except mobile gives the pages a navigator of their own.
void HomePage::applyMode(ViewMode mode)
{
    for (PageSlot *slot : std::as_const(m_slots))
        slot->setWrapped(mode != ViewMode::mobile);
}

// Shows the page of a label, making it if needed, and lets go of the one left behind. `jump` rules
// out the slide whatever the settings say.
void HomePage::goToPage(PageLabel label, bool jump)
{
    int index = -1;
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i)->item().label == label) {
            index = i;
            break;
        }
    }
    // The label can name a page that has no entry at the moment; the current page then stays.
    if (index < 0)
        return;
    const bool animate = m_container.read(state::appSettingProvider).isAnimateToPage;
    const bool mobile = m_container.read(state::isMobileViewProvider);
    m_lastTransition = pageTransitionFor(animate, mobile, jump);
    const int previous = m_stack->currentIndex();
    // The right slot may be on top without a page, for example after rebuild() has replaced it, so
    // the index alone is not enough to stop here.
    if (previous == index && m_slots.at(index)->page())
        return;
    PageSlot *slot = m_slots.at(index);
    slot->ensurePage();
    // A slide still running would go on moving whichever page is current, and that is about to be
    // the new one.
    m_animation->stop();
    m_stack->setCurrentIndex(index);
    // The page left behind is deleted unless its entry keeps it. Without the test against index, a
    // slot that was already on top would lose the page just made for it.
    if (previous >= 0 && previous < m_slots.size() && previous != index && !m_slots.at(previous)->item().keep)
        m_slots.at(previous)->releasePage();
    if (m_lastTransition == PageTransition::animate) {
        // A later entry comes in from the right, an earlier one from the left. At a width of 400,
        // going from 0 to 2 starts at 400, and going back starts at -400.
        const int from = previous < index ? width() : -width();
        m_animation->setStartValue(from);
        m_animation->setEndValue(0);
        m_animation->start();
    }
}

int HomePage::currentIndex() const
{
    return m_stack->currentIndex();
}

int HomePage::pageCount() const
{
    return m_slots.size();
}

PageSlot *HomePage::slotAt(int index) const
{
    // Null outside the range, which includes the -1 that currentIndex() gives for an empty stack.
    return index >= 0 && index < m_slots.size() ? m_slots.at(index) : nullptr;
}

void HomePage::showOverlay()
{
    m_showCheckingOverlay = true;
    // Sized before it is shown, then raised so that it covers the pages.
    placeOverlay();
    m_overlay->show();
    m_overlay->raise();
}

void HomePage::hideOverlay()
{
    m_showCheckingOverlay = false;
    m_overlay->hide();
}

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    // A tap on the dimmed layer (not on the card) hides the overlay; the sync goes on.
    if (watched == m_overlay && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The card is a child of the layer, so its geometry and the position of the press are in
        // the same coordinates.
        if (!m_card->geometry().contains(mouse->position().toPoint()))
            hideOverlay();
        // The press is used up in either case, on the card too.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

// The layer belongs to no layout, since it has to lie over the stack and not beside it. Its size
// therefore follows the page by hand.
void HomePage::placeOverlay()
{
    m_overlay->setGeometry(rect());
}

// ---- SideNavigation --------------------------------------------------------------

SideNavigation::SideNavigation(state::ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("sideNavigation"));
    // A subclass of QWidget needs this to draw the background that its style sheet sets.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 32, 8, 16);
    column->setSpacing(0);
    column->addWidget(new AppIcon(this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    // The entries have a layout of their own, so they can be replaced without touching the icon
    // above or the toggle below.
    m_list = new QVBoxLayout;
    m_list->setSpacing(4);
    column->addLayout(m_list);
    column->addStretch(1);
    column->addSpacing(16);
    // A navigation entry used for its looks only, with a glyph of its own. The constructor takes
    // name and text from an empty item, so both are set again below.
    auto *toggle = new NavEntry(NavigationItem {}, false, false, NavEntry::Kind::rail, this, 0xE5D2 /* menu */);
    toggle->setObjectName(QStringLiteral("labelToggle"));
    toggle->setText(QStringLiteral("menu"));
    m_toggle = toggle;
    // Only flips the setting. AppShell listens to it and fills the rail again with or without
    // titles.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        m_container.update(state::appSettingProvider, [](config::AppSettingProps s) {
            s.showLabel = !s.showLabel;
            return s;
        });
    });
    column->addWidget(m_toggle, 0, Qt::AlignHCenter);
    // 80 px for an entry and the margins of 8 on both sides.
    setFixedWidth(96);
}

// Replaces all entries, as an entry cannot change its selection or title display. An index that
// matches none of them leaves nothing selected.
void SideNavigation::setEntries(const QList<NavigationItem> &items, int currentIndex, bool showLabel)
{
    qDeleteAll(m_entries);
    m_entries.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *entry = new NavEntry(items.at(i), i == currentIndex, showLabel, NavEntry::Kind::rail, this);
        const PageLabel label = items.at(i).label;
        // Holds the label and not the position, so the click does not depend on the order of the
        // entries.
        connect(entry, &QAbstractButton::clicked, this, [this, label] { toPage(m_container, label); });
        m_list->addWidget(entry, 0, Qt::AlignHCenter);
        m_entries.append(entry);
    }
    // Set here and not in the constructor: a theme change also leads here through
    // AppShell::refresh(), and the background then takes the new colour.
    setStyleSheet(QStringLiteral("#sideNavigation{background:%1;}").arg(KitTheme::instance().palette().surfaceContainer.name()));
}

// ---- BottomNavigation ------------------------------------------------------------

BottomNavigation::BottomNavigation(state::ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("bottomNavigation"));
    setFixedHeight(65);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
}

// Works like the rail's version, except that the titles are always shown.
void BottomNavigation::setEntries(const QList<NavigationItem> &items, int currentIndex)
{
    qDeleteAll(m_entries);
    m_entries.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *entry = new NavEntry(items.at(i), i == currentIndex, true, NavEntry::Kind::bar, this);
        const PageLabel label = items.at(i).label;
        connect(entry, &QAbstractButton::clicked, this, [this, label] { toPage(m_container, label); });
        // Equal stretch gives equal widths: four entries in a bar of 376 px get (376 - 16) / 4 =
        // 90 each. The cast holds because the constructor installs this very layout.
        static_cast<QHBoxLayout *>(layout())->addWidget(entry, 1);
        m_entries.append(entry);
    }
}

void BottomNavigation::paintEvent(QPaintEvent *)
{
    const widgets::KitPalette &p = KitTheme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape reaches 16 px below the widget, where its lower corners are clipped away, so only
    // the upper corners look round.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 16, 16);
    painter.setPen(QPen(widgets::withAlpha(p.shadow, p.dark ? 90 : 40), 1));
    painter.setBrush(p.surfaceContainer);
    painter.drawPath(path);
}

// ---- AppShell --------------------------------------------------------------------

AppShell::AppShell(state::ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("appShell"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_side = new SideNavigation(container, this);
    row->addWidget(m_side);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    m_home = new HomePage(container, this);
    column->addWidget(m_home, 1);
    m_bottom = new BottomNavigation(container, this);
    column->addWidget(m_bottom);
    row->addLayout(column, 1);

    // The first state is applied directly; later ones come through the listeners and use the same
    // function.
    refresh(container.read(state::navigationStateProvider));
    container.listen(state::navigationStateProvider, this,
                     [this](const std::optional<state::NavigationState> &, const state::NavigationState &s) { refresh(s); });
    // The label setting is read by refresh() but is not taken from the navigation state, so it
    // needs a listener. The selection leaves out changes to other settings.
    container.listen(
        state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.showLabel; }), this,
        [this](const std::optional<bool> &, const bool &) { refresh(m_container.read(state::navigationStateProvider)); });
    // The rail keeps its colour in a style sheet, which has to be written again for the new
    // palette.
    connect(&KitTheme::instance(), &KitTheme::changed, this,
            [this] { refresh(m_container.read(state::navigationStateProvider)); });
}

// Shows the rail or the bar and fills only the one that is visible. The hidden one may hold old
// entries; the refresh that makes it visible replaces them.
void AppShell::refresh(const state::NavigationState &s)
{
    const bool mobile = s.viewMode == ViewMode::mobile;
    m_side->setVisible(!mobile);
    m_bottom->setVisible(mobile);
    if (mobile)
        m_bottom->setEntries(s.navigationItems, s.currentIndex);
    else
        m_side->setEntries(s.navigationItems, s.currentIndex, m_container.read(state::appSettingProvider).showLabel);
    update();
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // After the layout: the rail's width is what the content does not get.
    QTimer::singleShot(0, this, [this] {
        // While the rail is hidden the last width recorded is left as it was.
        if (m_side->isVisible())
            m_container.set(state::sideWidthProvider, double(m_side->width()));
    });
}

void AppShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitTheme::instance().palette().surface);
}

// A route open in the navigator around the current page is given the back step first. Only when
// there is none does it go to the caller's function.
void AppShell::handleBack(const std::function<void()> &onBackOrClose)
{
    PageSlot *slot = m_home->slotAt(m_home->currentIndex());
    if (slot && slot->page()) {
        if (auto *navigator = widgets::Navigator::of(slot->page()); navigator && navigator->topRoute()) {
            navigator->handleBack();
            return;
        }
    }
    // The function may be empty, and calling an empty std::function throws.
    if (onBackOrClose)
        onBackOrClose();
}

} // namespace tv::app

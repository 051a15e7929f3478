#pragma once

// The view of the route "/home": the pages of the navigation entries with a
// side rail (wide windows) or a bottom navigation (600 px and narrower).
//
// The selected page is currentPageLabelProvider; entries change it through
// toPage and HomePage follows it. HomePage also starts the subscription sync
// when it is first shown, after every login and on every account refresh,
// covering the pages with the "Getting line..." overlay while it runs.
// GUI thread only.

#include "controller/AccountServices.h"
#include "state/Provider.h"
#include "state/StateRecords.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace tv::controller {
class HomePageState;
}

namespace tv::app {

// Selects the page of `label` (the navigation's only way to change the page).
void toPage(state::ProviderContainer &container, PageLabel label);

// How goToPage reached its page.
enum class PageTransition { none, jump, animate };

// Jump unless page animations are on, the view is mobile and no jump was asked.
PageTransition pageTransitionFor(bool isAnimateToPage, bool isMobileView, bool jump);

// One page of the container; holds the page directly (mobile view) or inside
// a navigator of its own (wide views, so pushed pages stay right of the rail).
class PageSlot : public QWidget
{
    Q_OBJECT

public:
    PageSlot(const state::NavigationItem &item, QWidget *parent = nullptr);
    const state::NavigationItem &item() const { return m_item; }
    QWidget *page() const { return m_page; }
    // Wide views wrap the page; in mobile view a navigator that still holds
    // routes the page pushed stays until the last of them has closed.
    void setWrapped(bool wrapped);
    bool isWrapped() const { return m_navigator != nullptr; }
    // Builds the page when it is not there.
    void ensurePage();
    // Drops the page (an entry that is not kept, when another is shown).
    void releasePage();

private:
    void place();

    state::NavigationItem m_item;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_navigator;
    QVBoxLayout *m_layout;
    bool m_wrapped = false;
};

class HomePage : public QWidget
{
    Q_OBJECT

public:
    HomePage(state::ProviderContainer &container, QWidget *parent = nullptr);
    ~HomePage() override;

    // Shows the page of the first current entry with `label`; nothing when
    // there is none.
    void goToPage(PageLabel label, bool jump = false);
    int currentIndex() const;
    PageTransition lastTransition() const { return m_lastTransition; }
    int pageCount() const;
    PageSlot *slotAt(int index) const;

    // The "Getting line..." overlay.
    void showOverlay();
    void hideOverlay();
    bool isOverlayShown() const { return m_showCheckingOverlay; }
    QWidget *overlay() const { return m_overlay; }

    // The page's subscription check; none without account services.
    controller::HomePageState *syncState() const { return m_sync.get(); }

    static constexpr int animateMs = 300;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild(const QList<state::NavigationItem> &items);
    void applyMode(ViewMode mode);
    void placeOverlay();

    state::ProviderContainer &m_container;
    QStackedWidget *m_stack;
    QWidget *m_overlay;
    QWidget *m_card = nullptr;
    QList<PageSlot *> m_slots;
    QVariantAnimation *m_animation;
    PageTransition m_lastTransition = PageTransition::none;
    std::unique_ptr<controller::HomePageState> m_sync;
    bool m_showCheckingOverlay = false;
    bool m_firstShown = false;
};

// The rail of wide windows: icon, entries (titles when showLabel), the
// label toggle.
class SideNavigation : public QWidget
{
    Q_OBJECT

public:
    SideNavigation(state::ProviderContainer &container, QWidget *parent = nullptr);
    void setEntries(const QList<state::NavigationItem> &items, int currentIndex, bool showLabel);
    QList<QAbstractButton *> entries() const { return m_entries; }
    QAbstractButton *labelToggle() const { return m_toggle; }

private:
    state::ProviderContainer &m_container;
    QVBoxLayout *m_list;
    QList<QAbstractButton *> m_entries;
    QAbstractButton *m_toggle;
};

// The bar of narrow windows: 65 high, titles always shown.
class BottomNavigation : public QWidget
{
    Q_OBJECT

public:
    BottomNavigation(state::ProviderContainer &container, QWidget *parent = nullptr);
    void setEntries(const QList<state::NavigationItem> &items, int currentIndex);
    QList<QAbstractButton *> entries() const { return m_entries; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    state::ProviderContainer &m_container;
    QList<QAbstractButton *> m_entries;
};

class AppShell : public QWidget
{
    Q_OBJECT

public:
    AppShell(state::ProviderContainer &container, QWidget *parent = nullptr);

    HomePage *homePage() const { return m_home; }
    SideNavigation *sideNavigation() const { return m_side; }
    BottomNavigation *bottomNavigation() const { return m_bottom; }

    // A back request no page took: pops the shown page's own navigator when
    // it can; otherwise `onBackOrClose` runs.
    void handleBack(const std::function<void()> &onBackOrClose);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh(const state::NavigationState &state);

    state::ProviderContainer &m_container;
    SideNavigation *m_side;
    HomePage *m_home;
    BottomNavigation *m_bottom;
};

} // namespace tv::app

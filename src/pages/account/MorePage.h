#pragma once

// The "More" page: the operator's carousel from the remote configuration and
// the groups of links of the "More" document. Links open in the browser, and
// only when they are http or https links.

#include "base/Clock.h"
#include "panel/MoreLinks.h"
#include "panel/RemoteAppConfig.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tv::widgets {
class NetworkImageView;
}

namespace tv::pages::account {

class MorePageState : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 refreshThrottleMs = 1000;

    explicit MorePageState(QWidget *context = nullptr, QObject *parent = nullptr);
    ~MorePageState() override;

    std::optional<panel::MoreLinksConfig> linksConfig;
    bool loadingLinks = true;
    std::optional<QString> error;
    QList<panel::CarouselItem> carouselItems;
    bool loadingConfig = true;
    std::optional<qint64> lastRefresh; // clock milliseconds
    bool isActive = true;

    void start();
    QCoro::Task<> loadLinks();
    QCoro::Task<> loadRemoteConfig();
    QCoro::Task<> refresh();
    // False when the press was refused (less than a second after the last one).
    bool refreshThrottled();
    void openLink(const panel::MoreLink &link);

Q_SIGNALS:
    void changed();

private:
    QPointer<QWidget> m_context;
};

// The wrapping grid of a group's links: its column count follows its width.
class LinkGrid : public QWidget
{
    Q_OBJECT
public:
    explicit LinkGrid(QWidget *parent = nullptr);
    void addTile(QWidget *tile);
    int columns() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget *> m_tiles;
};

// The operator's banners, one NetworkImageView each, sliding to the next
// every few seconds.
class CarouselBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 autoPlayMs = 4000;
    static constexpr int transitionMs = 800;

    explicit CarouselBanner(QList<panel::CarouselItem> items, QWidget *parent = nullptr);
    ~CarouselBanner() override;
    int index() const { return m_index; }
    bool autoPlays() const { return m_items.size() > 1; }
    void showNext();
    void openLink(const QString &target);
    QSize sizeHint() const override;
    const QList<widgets::NetworkImageView *> &views() const { return m_views; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void schedule();
    void place();
    int bannerHeight() const;
    QList<panel::CarouselItem> m_items;
    QList<widgets::NetworkImageView *> m_views;
    QWidget *m_dots = nullptr;
    int m_index = 0;
    double m_offset = 0; // 0..1 of the slide to the next item
    QVariantAnimation *m_slide;
    Clock::TimerId m_timer = 0;
};

class MorePage : public QWidget
{
    Q_OBJECT
public:
    explicit MorePage(QWidget *parent = nullptr, bool start = true);
    ~MorePage() override;
    MorePageState *state() const { return m_state; }

private:
    void rebuild();
    QWidget *groupSection(const panel::MoreLinkGroup &group);
    MorePageState *m_state;
    QWidget *m_body = nullptr;
    QWidget *m_holder = nullptr;
};

} // namespace tv::pages::account

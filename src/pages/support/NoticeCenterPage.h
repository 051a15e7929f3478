#pragma once

// The notice center: the panel's notices as cards whose header expands or
// collapses the rendered content. Opened from the notice bar with the bar's
// notices (shown at once, nothing fetched) or from the dashboard's title bar
// without any (loaded when first shown). Loads are throttled by the start of
// the last load: a refresh less than 2 s later shows "Do not refresh
// frequently" and changes nothing.

#include "base/Json.h"
#include "widgets/Sheets.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace tv::widgets {
class LoadBody;
class NetworkImageView;
class TurningArrow;
} // namespace tv::widgets

namespace tv::pages::support {

class AutoHeightDocument;
class BusyIconButton;

// One notice: a tappable header, the image, and the content (shown expanded).
class NoticeCard : public QWidget
{
    Q_OBJECT
public:
    NoticeCard(const Json &notice, QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    QString title() const { return m_title; }
    QString dateText() const { return m_date; }
    bool hasDetailsRow() const;
    widgets::NetworkImageView *image() const { return m_image; }
    AutoHeightDocument *document() const { return m_document; }
    QWidget *header() const { return m_header; }

Q_SIGNALS:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_content;
    QString m_date;
    bool m_expanded = false;
    QWidget *m_header;
    QLabel *m_arrow;
    QWidget *m_detailsRow = nullptr;
    QWidget *m_contentPanel = nullptr;
    AutoHeightDocument *m_document = nullptr;
    widgets::NetworkImageView *m_image = nullptr;
    QVBoxLayout *m_column;
};

// "show" the boolean true or the integer 1 (the panel client's rule).
bool noticeIsShown(const Json &notice);
// The creation date of a notice in local time as "yyyy-MM-dd"; "" without one.
QString noticeDate(const Json &notice);

class NoticeCenterPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 throttleMs = 2000;

    NoticeCenterPage(widgets::SheetType type, QList<Json> notices = {}, QWidget *parent = nullptr);

    // The title-bar action, pull-to-refresh and Retry.
    QCoro::Task<> loadNotices();
    void toggleExpanded(int index);

    const QList<Json> &notices() const { return m_notices; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool isExpanded(int index) const { return m_expanded.value(index, false); }
    QList<NoticeCard *> cards() const { return m_cards; }
    BusyIconButton *refreshAction() const { return m_refresh; }
    // Which body shows: "loading", "error", "empty" or "list".
    QString bodyState() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void init();
    void render();
    void rebuildCards();
    void applyMargins();

    QList<Json> m_notices;
    bool m_loading = true;
    bool m_refreshing = false;
    std::optional<QString> m_errorText;
    std::optional<qint64> m_lastRefreshAt;
    QHash<int, bool> m_expanded;

    widgets::LoadBody *m_body;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    QList<NoticeCard *> m_cards;
    BusyIconButton *m_refresh;
};

// A notice center framed for `type` (the builder of the dashboard's services).
QWidget *buildNoticeCenter(widgets::SheetType type, QList<Json> notices);

} // namespace tv::pages::support

#pragma once

// The knowledge center (articles by category, with relative update times) and
// the article page (the body as HTML). The language asked of the panel
// follows the application's language setting. Every request of the user
// loads again; a failed load shows its text with Retry.

#include "panel/KnowledgeBase.h"
#include "widgets/Sheets.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;
class QLabel;

namespace tv::widgets {
class LoadBody;
}

namespace tv::pages::support {

class AutoHeightDocument;
class BusyIconButton;

// "N minutes ago", "N hours ago", "N days ago" (under 7 days), else the local
// date "yyyy-MM-dd"; whole numbers truncated toward zero.
QString formatRelativeTime(qint64 seconds, const QDateTime &now);

// The list of categories and their articles (the body of the center's frame).
class KnowledgeCenterView : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeCenterView(QWidget *parent = nullptr);

    QCoro::Task<> loadKnowledge();
    void openDetail(const panel::KnowledgeItem &item);

    bool loading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    const std::optional<panel::KnowledgeList> &list() const { return m_list; }
    QString bodyState() const; // "loading", "error", "empty", "list"

Q_SIGNALS:
    void loadingChanged(bool loading);

private:
    void render();
    void rebuildList();

    std::optional<panel::KnowledgeList> m_list;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    widgets::LoadBody *m_body;
    QWidget *m_listPage;
    QVBoxLayout *m_listColumn;
};

// One article.
class KnowledgeDetailView : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeDetailView(qint64 knowledgeId, QWidget *parent = nullptr);

    QCoro::Task<> loadDetail();

    qint64 knowledgeId() const { return m_id; }
    bool loading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    const std::optional<panel::KnowledgeArticle> &article() const { return m_article; }
    QString bodyState() const; // "loading", "error", "empty", "article"
    AutoHeightDocument *document() const { return m_document; }

Q_SIGNALS:
    void loadingChanged(bool loading);

private:
    void render();
    void showArticle();

    qint64 m_id;
    std::optional<panel::KnowledgeArticle> m_article;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    widgets::LoadBody *m_body;
    QWidget *m_articlePage;
    QLabel *m_title;
    QVBoxLayout *m_metaRow;
    QWidget *m_meta = nullptr;
    AutoHeightDocument *m_document;
};

// The knowledge center framed for `type`, titled "Knowledge Center", with a
// refresh action.
QWidget *buildKnowledgeCenter(widgets::SheetType type);
// An article framed for `type`, titled `title`, with its refresh action.
QWidget *buildKnowledgeDetail(widgets::SheetType type, qint64 id, const QString &title);

} // namespace tv::pages::support

#pragma once

// The panel's knowledge base ("/user/knowledge/fetch"): help articles grouped
// by category, written per language. Every field is read leniently (the
// panel content readers), so only an entry that is not an object cannot be
// read; such an entry is left out and logged.

#include "base/Json.h"
#include "base/OrderedMap.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace tv::panel {

class PanelApiClient;

struct KnowledgeItem
{
    qint64 id = 0;
    QString category;
    QString title;
    std::optional<qint64> updatedAt; // seconds since the epoch

    static KnowledgeItem fromJson(const Json &object);
    // "id", "category", "title", "updated_at", in this order.
    Json toJson() const;
    bool operator==(const KnowledgeItem &) const = default;
};

// Categories in the order of the reply, each with its articles in list order.
struct KnowledgeList
{
    QList<std::pair<QString, QList<KnowledgeItem>>> categories;

    // From {"data": {category: [item, ..], ..}}: members that are not lists are
    // skipped; no object, no categories. An entry that is not an object throws
    // DecodeError: the whole list fails.
    static KnowledgeList fromJson(const Json &reply);
    bool isEmpty() const { return categories.isEmpty(); }
};

struct KnowledgeArticle
{
    qint64 id = 0;
    QString language;
    QString category;
    QString title;
    QString body; // HTML, Markdown or plain text
    std::optional<qint64> sort;
    std::optional<qint64> show;
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;

    static KnowledgeArticle fromJson(const Json &object);
    // The nine keys in the order above.
    Json toJson() const;
    bool operator==(const KnowledgeArticle &) const = default;
};

// The language asked of the panel for a stored locale text (none: the
// system's): "zh-TW" for Chinese of Taiwan, "zh-CN" for other Chinese and
// for none, else the bare language code.
QString knowledgeLanguageCode(const std::optional<QString> &storedLocale);

// GET "/user/knowledge/fetch?language=".
QCoro::Task<KnowledgeList> fetchKnowledgeList(PanelApiClient &client, QString language);
// GET "/user/knowledge/fetch?id=&language=".
QCoro::Task<KnowledgeArticle> fetchKnowledgeDetail(PanelApiClient &client, qint64 id, QString language);

} // namespace tv::panel

#pragma once

// The tools page: the door to every setting. Three groups, in this order:
// "More" (the navigation pages that have no place in the navigation bar, such
// as resources and logs), "Settings" (language, theme, basic and advanced
// configuration, application) and "Other" (developer mode while it is on,
// then about). The "More" group follows the navigation items on its own; the
// other two are rebuilt when developer mode or the language changes.

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tv::widgets {
class ListItem;
}

namespace tv::pages::settings {

class ToolsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ToolsPage(QWidget *parent = nullptr);

    // What the list shows, top to bottom: group headers as "#" and their
    // title, rows as their title (and " | " subtitle when there is one).
    QStringList entries() const;
    // The row titled `title`, or none.
    widgets::ListItem *row(const QString &title) const;
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void rebuildMore();
    void rebuildGroups();

    QScrollArea *m_scroll = nullptr;
    QWidget *m_more = nullptr;
    QWidget *m_groups = nullptr;
};

} // namespace tv::pages::settings

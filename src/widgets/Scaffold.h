#pragma once

// The frame of most pages: a 56-high title bar with the title and actions,
// an optional row of keyword chips, the body, and an optional floating
// button. A page that passes a search state gets a search mode: the search
// button turns the title into a search field, and while it is shown a back
// request leaves the search instead of the page (and window-close requests
// are ignored through BackBlockScope).
//
// A page that is left by going back gets the way back in its own title bar,
// as the adaptive sheet frame does: a back button when it is shown as a
// pushed page (a page route or a named route above another), a close button
// at the end when it is a side sheet without actions of its own (a back
// button when it has some). A scaffold inside another scaffold, or with a
// title bar given by the page, leaves this to its frame.

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;
class QHBoxLayout;

namespace tv::widgets {

class KitButton;

struct AppBarSearchState
{
    std::function<void(const QString &)> onSearch;
    bool autoAddSearch = true;
    std::optional<QString> query; // none: not searching

    bool isSearching() const { return query.has_value(); }
    QString toString() const;
};

struct AppBarState
{
    QList<QWidget *> actions; // always empty: the shown actions come from the scaffold's input
    std::optional<AppBarSearchState> searchState;
};

// While shown (from the first frame after it appears until the first frame
// after it goes), the application ignores back and window-close requests.
class BackBlockScope : public QWidget
{
    Q_OBJECT
public:
    explicit BackBlockScope(QWidget *parent = nullptr);
    ~BackBlockScope() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_reported = false;
};

// A wrap of widgets, left to right, starting a new line when full.
class FlowBox : public QWidget
{
    Q_OBJECT
public:
    explicit FlowBox(int spacing = 8, QWidget *parent = nullptr);
    void addWidget(QWidget *widget);
    void clear();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;
    QList<QPointer<QWidget>> m_items;
    int m_spacing;
};

class CommonScaffold : public QWidget
{
    Q_OBJECT
public:
    static constexpr int titleBarHeight = 56;

    CommonScaffold(const QString &title, QWidget *body, QList<QWidget *> actions = {}, QWidget *parent = nullptr);

    // A complete title bar given by the page, shown instead of the scaffold's own.
    void setAppBar(QWidget *appBar);
    void setSearchState(const std::optional<AppBarSearchState> &searchState);
    void setFloatingActionButton(QWidget *fab);
    void setOnKeywordsUpdate(std::function<void(const QStringList &)> callback) { m_onKeywordsUpdate = std::move(callback); }
    void setBackgroundColor(const QColor &color);
    // The colour the page is filled with (the given one, else the surface).
    QColor backgroundColor() const;

    QWidget *body() const { return m_body; }
    QWidget *titleBar() const { return m_titleBar; }
    QString title() const { return m_title; }
    // A new title (after a language change); the bar is rebuilt with it.
    void setTitle(const QString &title);

    // The search mode.
    const AppBarState &appBarState() const { return m_appBarState; }
    bool isSearching() const;
    void updateSearchState(const std::function<std::optional<AppBarSearchState>(const AppBarSearchState &)> &f);
    void enterSearch();
    void leaveSearch();
    void clearSearch();
    // The close button of the search field: clears a non-empty text, else leaves.
    void pressSearchClose();
    // A back request while searching: clears and leaves; true when it was taken.
    bool handleBack();
    QLineEdit *searchField() const { return m_searchField; }

    // The keyword chips.
    const QStringList &keywords() const { return m_keywords; }
    void addKeyword(const QString &keyword);
    void removeKeyword(const QString &keyword);

    // The floating button's flag: false after a scroll towards the end, true towards the start.
    bool fabVisible() const { return m_fabVisible; }
    void notifyUserScroll(int delta);

    // The nearest enclosing scaffold, or none.
    static CommonScaffold *maybeOf(const QWidget *context);

    // The way back the title bar shows, found where the scaffold is shown.
    enum class ImpliedLeave { none, back, close };
    ImpliedLeave impliedLeave() const { return m_impliedLeave; }
    // What a scaffold at `scaffold`'s place would show (it need not be one).
    static ImpliedLeave impliedLeaveAt(const QWidget *scaffold, bool hasActions);
    // Leaves the page the way its back or close button does.
    void leavePage();

Q_SIGNALS:
    void appBarStateChanged();
    void fabVisibleChanged(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuildTitleBar();
    void rebuildKeywords();
    void placeFab();

    QString m_title;
    QWidget *m_body;
    QList<QPointer<QWidget>> m_actions;
    QPointer<QWidget> m_appBar;
    QWidget *m_titleBarArea;
    QPointer<QWidget> m_titleBar;
    QPointer<QLineEdit> m_searchField;
    QString m_searchText;
    FlowBox *m_keywordRow;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_fab;
    AppBarState m_appBarState;
    QStringList m_keywords;
    std::function<void(const QStringList &)> m_onKeywordsUpdate;
    bool m_fabVisible = false;
    QColor m_background;
    ImpliedLeave m_impliedLeave = ImpliedLeave::none;
};

} // namespace tv::widgets

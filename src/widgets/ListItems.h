#pragma once

// The rows of the settings, tool and editor pages. A ListItem's behaviour on
// tap comes from its delegate: open a sub-page or side sheet, toggle a
// switch, pick a value in a dialog, type a value in a dialog, or stand for one
// option of a single-choice group. Also the options dialog, the section
// header, the selectable row of the list and map editors and SubPage.

#include "widgets/InputDialogs.h"
#include "widgets/Navigator.h"

#include <QAbstractButton>
#include <QMargins>
#include <QVariant>
#include <functional>
#include <optional>
#include <variant>

class QLabel;

namespace tv::widgets {

class CommonCard;
class RoundCheckbox;
class CommonScaffold;

struct OpenDelegate
{
    std::function<QWidget *()> pageView; // builds the page each time it opens
    std::optional<double> width;
    bool blur = false;
    bool forcePage = false;
    std::function<void(const RouteResult &)> onChanged;
};

struct SwitchDelegate
{
    bool value = false;
    std::function<void(bool)> onChanged;
};

struct RadioDelegate
{
    QVariant value;
    std::function<void()> onTap;
    // The enclosing group: its current value and where a choice (or none) goes.
    QVariant groupValue;
    std::function<void(const std::optional<QVariant> &)> onGroupChanged;
};

struct OptionsDelegate
{
    QString title;
    QVariantList options;
    QVariant value;
    std::function<QString(const QVariant &)> textBuilder;
    std::function<void(const std::optional<QVariant> &)> onChanged;
    // When given, the open dialog reads its title again after a language change.
    std::function<QString()> titleBuilder;
};

struct InputDelegate
{
    QString title;
    QString value;
    std::optional<QString> suffixText;
    std::optional<QString> resetValue;
    TextValidator validator;
    std::function<void(const std::optional<QString> &)> onChanged;
};

using ListDelegate = std::variant<std::monostate, OpenDelegate, SwitchDelegate, RadioDelegate, OptionsDelegate, InputDelegate>;

// The kit's on/off switch.
class KitSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KitSwitch(bool value, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 52, 32 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The compact radio button of RadioDelegate rows.
class KitRadio : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KitRadio(bool selected, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

struct ListItemOptions
{
    QWidget *leading = nullptr;
    char32_t leadingIcon = 0;
    QString title;
    std::optional<QString> subtitle;
    QMargins padding = QMargins(16, 0, 16, 0);
    ListDelegate delegate;
    std::optional<double> horizontalTitleGap;
    double minVerticalPadding = 12;
    std::optional<double> minTileHeight;
    std::function<void()> onTap;
};

class ListItem : public QWidget
{
    Q_OBJECT
public:
    explicit ListItem(ListItemOptions options, QWidget *parent = nullptr);

    // A tap on the row (not on its switch or radio).
    void tap();
    const ListDelegate &delegate() const { return m_options.delegate; }
    KitSwitch *switchControl() const { return m_switch; }
    KitRadio *radioControl() const { return m_radio; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ListItemOptions m_options;
    QLabel *m_title;
    KitSwitch *m_switch = nullptr;
    KitRadio *m_radio = nullptr;
    bool m_hovered = false;
};

// A horizontal line with no height of its own beyond one pixel.
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(int indent = 0, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_indent;
};

class ListHeader : public QWidget
{
    Q_OBJECT
public:
    explicit ListHeader(const QString &title, std::optional<QMargins> padding = std::nullopt, QWidget *parent = nullptr);
    QString title() const;
    static QMarginsF defaultPadding();

private:
    QLabel *m_label;
};

// A header (when there are items and a title) and the items with dividers between neighbours.
QList<QWidget *> generateSection(const QList<QWidget *> &items, const std::optional<QString> &title = std::nullopt);

// The single-choice dialog; closes with the chosen option, or none when the
// current option's radio is toggled off.
class OptionsDialog : public CommonDialog
{
    Q_OBJECT
public:
    OptionsDialog(const QString &title, const QVariantList &options, const QVariant &value,
                  std::function<QString(const QVariant &)> textBuilder, QWidget *parent = nullptr);
    QList<ListItem *> rows() const { return m_rows; }
    // The row scrolled into view (the current option's), or none.
    ListItem *currentRow() const { return m_current; }
    // The title and option texts follow a language change (the title from
    // `title`, the options from the text builder).
    void followLanguage(std::function<QString()> title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<ListItem *> m_rows;
    ListItem *m_current = nullptr;
    QVariantList m_options;
    std::function<QString(const QVariant &)> m_textBuilder;
};

class SelectableItemCard : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool value = false;
        bool selecting = false;
        QString title;
        std::optional<QString> subtitle;
        std::function<void()> onSelect;
        std::function<void()> onTap;
        bool isFirst = false;
        bool isLast = false;
        bool dragging = false;
    };
    explicit SelectableItemCard(Options options, QWidget *parent = nullptr);
    const Options &options() const { return m_options; }
    CommonCard *card() const { return m_card; }
    RoundCheckbox *checkbox() const { return m_checkbox; }
    bool hasDivider() const { return m_divider != nullptr; }
    // The corner radii (top, bottom); a pill while dragging.
    std::pair<double, double> cornerRadii() const;
    void press();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Options m_options;
    CommonCard *m_card;
    RoundCheckbox *m_checkbox;
    QWidget *m_divider = nullptr;
};

// The usual page of an OpenDelegate.
CommonScaffold *makeSubPage(const QString &title, QList<QWidget *> actions, QWidget *body);

} // namespace tv::widgets

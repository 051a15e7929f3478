#pragma once

// The campus-network-mode row of the settings: the title "Campus Network
// Mode" and a switch that is on exactly when the patch's DNS uses its hosts
// table and the application's DNS section replaces the profile's. The switch
// never moves by itself: a change runs the mode's step with the row as its
// context (AppServices::changeCampusMode; switching on asks first), and the
// row follows the settings when
// they have changed.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace tv::widgets {
class ListItem;
}

namespace tv::pages::settings {

class CampusModeItem : public QWidget
{
    Q_OBJECT
public:
    explicit CampusModeItem(QWidget *parent = nullptr);

    bool value() const;
    widgets::ListItem *item() const;
    // What the switch does (a click hands over the value it asks for).
    void onChanged(bool value);

Q_SIGNALS:
    // A change ended (declined: succeeded is none); for tests.
    void changeFinished(bool enable, std::optional<bool> succeeded);

private:
    void build();

    QPointer<widgets::ListItem> m_item;
};

} // namespace tv::pages::settings

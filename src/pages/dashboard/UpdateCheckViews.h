#pragma once

// The dashboard's update badge and the update dialog's content.

#include <QCoroTask>
#include <QWidget>
#include <optional>

namespace tv::controller {
class UpdateCheckController;
}

namespace tv::pages {

// A small pill in the error colour, "Discover the new version", shown once
// an update has been found; a tap shows the pending update again.
class UpdateBadge : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateBadge(controller::UpdateCheckController &updates, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    controller::UpdateCheckController &m_updates;
};

// Title, "version (platform)", the notes scrolling within 200, then "Cancel"
// (false) and "Go to download" (true). At most 500 wide, 200 to 400 high.
QWidget *makeUpdateDialog(const QString &version, const QString &platformLabel, const QString &notes);

// Shows it over the application's navigator and waits for its answer.
QCoro::Task<std::optional<bool>> showUpdateDialog(QString notes, QString platformLabel, QString version);

} // namespace tv::pages

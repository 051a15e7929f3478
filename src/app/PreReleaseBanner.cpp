#include "app/PreReleaseBanner.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace tv::app {

namespace {

// The toolkit's corner-banner look: a semi-transparent red ribbon across the
// corner with the text in white bold.
constexpr QRgb kBannerColor = 0xA0B71C1C;
constexpr double kRibbonOffset = 40.0; // from the corner to the ribbon's middle
constexpr double kRibbonHeight = 12.0;

class CornerBanner : public QWidget
{
public:
    explicit CornerBanner(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("preReleaseBanner"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        // Top-end corner: top right, or top left in a right-to-left layout.
        p.translate(rightToLeft ? 0.0 : width(), 0.0);
        p.rotate(rightToLeft ? -45.0 : 45.0);
        // The turned y axis runs along the corner's diagonal into the window.
        const double distance = kRibbonOffset / std::sqrt(2.0);
        const QRectF ribbon(-kRibbonOffset * 2, distance - kRibbonHeight / 2, kRibbonOffset * 4, kRibbonHeight);
        p.fillRect(ribbon, QColor::fromRgba(kBannerColor));
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(10);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(ribbon, Qt::AlignCenter, QStringLiteral("PRE"));
    }
};

} // namespace

QWidget *wrapInPreReleaseBanner(QWidget *content, bool preRelease)
{
    if (!preRelease)
        return content;
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("preReleaseHolder"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    new CornerBanner(holder);
    return holder;
}

} // namespace tv::app

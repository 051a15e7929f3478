/*
 * Builds the about page and runs its two actions, the switch to developer mode and the update
 * check by hand. The constructor stacks a painted header, a divider and the update row and passes
 * them to settingsFrame. Taps on the header's content end in enableDeveloperMode, which changes
 * the stored settings. A click on the row starts runUpdateCheck, a coroutine that fetches the
 * release information and then hands it on, in both steps preferring a function set in
 * aboutActions. The version chip, versionText and the check all ask runningVersion, so they go by
 * the same rule.
 */
#include "pages/settings/AboutPage.h"

#include "controller/GlobalState.h"
#include "controller/UpdateCheckController.h"
#include "l10n/Texts.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Painters.h"
#include "widgets/Retranslate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tv::pages::settings {

using widgets::KitTheme;

namespace {

// The header block: rounded, with a few faint circles in the primary colour
// over a faint grid of lines (the kit's GridLinesPainter).
class AboutHeader : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        const widgets::KitPalette &pal = KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 24, 24);
        // The circles reach past the edges, so the clip has to be set before they are drawn. At a
        // width of 400 the first is centred at x = 360 with radius 70 and would end at 430; the
        // clip cuts it at the rounded border.
        p.setClipPath(box);
        p.fillPath(box, pal.primaryContainer);
        widgets::GridLinesPainter { widgets::withAlpha(pal.primary, 20) }.paint(p, size());
        p.setPen(Qt::NoPen);
        p.setBrush(widgets::withAlpha(pal.primary, 28));
        p.drawEllipse(QPointF(width() * 0.9, height() * 0.1), 70, 70);
        p.setBrush(widgets::withAlpha(pal.primary, 18));
        p.drawEllipse(QPointF(width() * 0.08, height() * 0.95), 56, 56);
    }
};

// The update row's card: a circular icon, the title, a forward arrow.
class UpdateRow : public QAbstractButton
{
public:
    UpdateRow() { setCursor(Qt::PointingHandCursor); }
    QSize sizeHint() const override { return { 200, 64 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const widgets::KitPalette &pal = KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The half-pixel inset keeps the smoothed edge of the card inside the widget.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        // Pressed is tested before hovered, because a pressed row is normally under the mouse as
        // well.
        p.fillPath(card, isDown() ? pal.surfaceContainerHigh : underMouse() ? pal.surfaceContainer : pal.surfaceContainerLow);
        // The 40 pixel circle is centred vertically, so at the hinted height of 64 it starts at y
        // = 12. It ends at x = 56, which leaves 16 pixels before the title at 72.
        const QRectF circle(16, (height() - 40) / 2.0, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.secondaryContainer);
        p.drawEllipse(circle);
        p.setFont(KitTheme::iconFont(22));
        p.setPen(pal.onSecondaryContainer);
        p.drawText(circle, Qt::AlignCenter, KitTheme::iconText(0xE923)); // system_update
        QFont font = KitTheme::instance().font(widgets::TextStyle::titleMedium);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(pal.onSurface);
        // The title gives up 48 pixels on the right, so it ends 4 pixels before the arrow's box,
        // which starts at width - 44.
        p.drawText(QRectF(72, 0, width() - 72 - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        p.setFont(KitTheme::iconFont(24));
        p.setPen(pal.onSurfaceVariant);
        p.drawText(QRectF(width() - 44, 0, 24, height()), Qt::AlignCenter, KitTheme::iconText(0xE5CC));
    }
};

} // namespace

// One object for the whole process, made on the first call and returned by reference: a function
// stored in it stays in force for later checks until it is replaced.
AboutActions &aboutActions()
{
    static AboutActions actions;
    return actions;
}

QString runningVersion()
{
    // A missing package record and one with an empty version are treated alike: both fall through
    // to the version set on the application object.
    if (const auto &package = settingsGlobal().packageInfo(); package && !package->version.isEmpty())
        return package->version;
    return QCoreApplication::applicationVersion();
}

AboutPage::AboutPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutPage"));
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);

    auto *header = new AboutHeader;
    header->setObjectName(QStringLiteral("aboutHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 32, 24, 32);
    auto *inner = new QWidget;
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(16);
    m_version = new QLabel(KitTheme::iconText(0xE88E));
    m_version->setObjectName(QStringLiteral("versionChip"));
    // Rich text lets the icon and the version share one label although the icon needs its own font
    // family. The version is escaped so that its characters can't be read as markup, and the three
    // values go in with one arg call so that a percent sign in one isn't taken for a placeholder.
    m_version->setTextFormat(Qt::RichText);
    m_version->setText(QStringLiteral("<span style=\"font-family:'%1'\">%2</span>&nbsp;&nbsp;V%3")
                           .arg(KitTheme::iconFont(16).family(), KitTheme::iconText(0xE88E), runningVersion().toHtmlEscaped()));
    widgets::useTextStyle(m_version, widgets::TextStyle::labelLarge);
    m_version->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px; padding: 6px 14px; }")
                                 .arg(pal.primary.name(), pal.onPrimary.name()));
    innerColumn->addWidget(m_version, 0, Qt::AlignHCenter);
    auto *desc = new QLabel;
    desc->setObjectName(QStringLiteral("aboutDesc"));
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignCenter);
    widgets::useTextStyle(desc, widgets::TextStyle::bodyMedium);
    // The background is written with its alpha part, since the plain colour name would drop the
    // 200 and hide the header's pattern behind the text.
    desc->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 12px; }")
                            .arg(widgets::withAlpha(pal.surface, 200).name(QColor::HexArgb), pal.onSurface.name()));
    widgets::bindText(desc, [] { return texts().desc(); });
    innerColumn->addWidget(desc);
    // The trigger is given the inner widget and takes its place in the header's layout, so the
    // chip and the description both lie within the tap target.
    m_tap = new widgets::TapCountTrigger(inner, [this] { enableDeveloperMode(); });
    m_tap->setObjectName(QStringLiteral("aboutTapTarget"));
    headerColumn->addWidget(m_tap);
    column->addWidget(header);

    column->addWidget(new widgets::Divider);
    auto *row = new UpdateRow;
    row->setObjectName(QStringLiteral("checkUpdateRow"));
    widgets::bindText(row, [] { return texts().checkUpdate(); });
    // Nothing waits for the check, so its task is detached. With the page as the connection's
    // context, a click no longer reaches it once it is destroyed.
    connect(row, &QAbstractButton::clicked, this, [this] { detach(runUpdateCheck()); });
    column->addWidget(row);
    column->addStretch(1);
    settingsFrame(
        this, [] { return texts().about(); }, body);
}

QString AboutPage::versionText() const
{
    return QStringLiteral("V") + runningVersion();
}

void AboutPage::enableDeveloperMode()
{
    // The function gets a copy of the whole record and returns it with one field changed, which
    // keeps the other settings as they are.
    settingsContainer().update(state::appSettingProvider, [](config::AppSettingProps s) {
        s.developerMode = true;
        return s;
    });
    settingsGlobal().showMessage(texts().developerModeEnableTip());
}

QCoro::Task<> AboutPage::runUpdateCheck()
{
    // The page can be closed while the fetch is running. The guarded pointer turns null then, and
    // the result is dropped after the wait instead of being offered for a page that is gone.
    QPointer<AboutPage> self(this);
    try {
        std::optional<panel::UpdateInfo> info;
        if (aboutActions().fetchUpdateInfo) {
            info = co_await aboutActions().fetchUpdateInfo();
        } else {
            // The sources and the version are locals of the coroutine, so they stay alive until
            // the awaited fetch has ended.
            panel::UpdateCheckSources sources;
            sources.client = &panel::PanelApiClient::instance();
            sources.resolver = &panel::ApiHostResolver::instance();
            const QString version = runningVersion();
            info = co_await panel::fetchUpdateInfo(sources, version);
        }
        if (!self)
            co_return;
        if (aboutActions().handleUpdateInfo)
            co_await aboutActions().handleUpdateInfo(std::move(info));
        else
            co_await controller::UpdateCheckController::instance().handleUpdateInfo(std::move(info), true);
    } catch (const std::exception &error) {
        // This branch uses no member of the page, so it works even if the page was closed before
        // the fetch failed. A failure of the handling step ends here too.
        const QString text = texts().checkError() + QStringLiteral(": ") + QString::fromUtf8(error.what());
        settingsGlobal().showMessage(text);
    }
}

QWidget *buildAboutPage(QWidget *parent)
{
    auto *page = new AboutPage;
    // With a null parent the page stays a top-level widget and belongs to the caller.
    page->setParent(parent);
    return page;
}

} // namespace tv::pages::settings

/*
 * Shows one row per geo resource with its file details and download URL, and lets the user edit
 * the URL or fetch the file again. The URL lives in the clash configuration provider: each row
 * listens to it and redraws, so an edit goes through the container and not straight to the labels.
 * The file details come from disk and are read again at each redraw. Editing and syncing are
 * coroutines that may outlive their row, so they check that it still exists before touching it
 * after a wait.
 */
#include "pages/dashboard/GeoResourcesPage.h"

#include "config/ClashConfig.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "controller/SafeRun.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/DashboardSupport.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/LayoutUtils.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"
#include "widgets/TextMetrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages {

using namespace widgets;

namespace {

// Null when the program has no core; the row then shows its data but cannot sync.
core::CoreController *coreController()
{
    return controller::appServices().core;
}

} // namespace

GeoResourceItem::GeoResourceItem(core::GeoResource resource, QString home, QWidget *parent)
    : QWidget(parent)
    , m_resource(std::move(resource))
    , m_home(std::move(home))
{
    setObjectName(QStringLiteral("geo_") + m_resource.key);
    const KitPalette &pal = KitTheme::instance().palette();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new QLabel(m_resource.label, this);
    m_title->setTextFormat(Qt::PlainText);
    widgets::useTextStyle(m_title, TextStyle::bodyLarge);
    column->addWidget(m_title);
    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    m_file = new QLabel(m_content);
    m_file->setTextFormat(Qt::PlainText);
    m_file->setObjectName(QStringLiteral("fileLine"));
    widgets::useTextStyle(m_file, TextStyle::bodyMedium);
    // Reserves one line's height, so the row does not shrink when the file is missing and the text
    // is empty.
    m_file->setMinimumHeight(int(TextMetrics::current().bodyMediumHeight()));
    content->addWidget(m_file);
    m_url = new QLabel(m_content);
    m_url->setTextFormat(Qt::PlainText);
    m_url->setObjectName(QStringLiteral("urlLine"));
    m_url->setWordWrap(true);
    widgets::useTextStyle(m_url, TextStyle::bodyMedium);
    m_url->setStyleSheet(QStringLiteral("color: %1;").arg(softenTextColor(pal.onSurface).name(QColor::HexArgb)));
    content->addWidget(m_url);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and keeps running
    // without its task object.
    auto *edit = new CommonChip(texts().edit(), widgets::ChipType::action, [this] { editUrl(); });
    edit->setObjectName(QStringLiteral("editChip"));
    m_actions->addWidget(edit);
    m_syncChip = new CommonChip(texts().sync(), widgets::ChipType::action, [this] { sync(); });
    m_syncChip->setObjectName(QStringLiteral("syncChip"));
    m_actions->addWidget(m_syncChip);
    auto *spinner = new QProgressBar;
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 4);
    m_spinner = spinner;
    m_spinner->setObjectName(QStringLiteral("syncSpinner"));
    m_spinner->hide();
    m_actions->addWidget(m_spinner);
    m_actions->addStretch(1);
    content->addLayout(m_actions);
    column->addWidget(m_content);
    row->addLayout(column, 1);

    if (core::CoreController *controller = coreController()) {
        m_sync = new core::GeoResourceSync(m_resource, *controller, this);
        connect(m_sync, &core::GeoResourceSync::busyChanged, this, [this](bool busy) {
            // The chip and the spinner trade places, so a running sync cannot be started again
            // from the chip.
            m_syncChip->setVisible(!busy);
            m_spinner->setVisible(busy);
        });
    }
    // The selector narrows the listener to the geo URLs, so other configuration changes do not
    // cause a disk read.
    dashboardContainer().listen(
        state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.geoXUrl; }), this,
        [this](const std::optional<config::GeoXUrl> &, const config::GeoXUrl &) { redraw(); });
    // Fills the labels now instead of waiting for the first change.
    redraw();
}

QString GeoResourceItem::fileLine() const
{
    return m_file->text();
}

std::optional<QString> GeoResourceItem::shownUrl() const
{
    // Asks whether the content would show if the row did. Plain isVisible() would be false for as
    // long as the page itself is not on screen.
    if (!m_content->isVisibleTo(this))
        return std::nullopt;
    return m_url->text();
}

bool GeoResourceItem::busy() const
{
    return m_sync && m_sync->busy();
}

void GeoResourceItem::redraw()
{
    const std::optional<QString> url
        = core::geoUrlOf(dashboardContainer().read(state::patchClashConfigProvider).geoXUrl, m_resource.key);
    // Without a URL for this key just the title stays. The labels keep their old text while
    // hidden, which is why shownUrl() tests visibility first.
    m_content->setVisible(url.has_value());
    if (!url)
        return;
    m_url->setText(*url);
    // Read anew at each redraw; a missing file leaves an empty line.
    const std::optional<core::FileInfo> info = core::getGeoFileInfo(m_resource.fileName, m_home);
    m_file->setText(info ? core::formatGeoFileInfo(*info, controller::appClock().now().toUTC()) : QString());
}

QCoro::Task<> GeoResourceItem::editUrl()
{
    // The row can be deleted while the dialog is open; the guarded pointer then turns null and the
    // edit is dropped.
    QPointer<GeoResourceItem> self(this);
    const std::optional<QString> current
        = core::geoUrlOf(dashboardContainer().read(state::patchClashConfigProvider).geoXUrl, m_resource.key);
    const QString currentUrl = current.value_or(QString());
    // A default-constructed GeoXUrl carries the built-in addresses, which gives the dialog a value
    // to reset to.
    const std::optional<QString> defaultUrl = core::geoUrlOf(config::GeoXUrl {}, m_resource.key);
    AppDialogOptions options;
    options.context = this;
    auto *dialog = new MultilineTextDialog(m_resource.label, currentUrl, defaultUrl);
    dialog->setObjectName(QStringLiteral("geoUrlDialog"));
    const RouteResult result = co_await execAppDialog(dialog, options);
    if (!self)
        co_return;
    // Stays none when the dialog is dismissed, which keeps a cancel distinct from a confirmed
    // empty text.
    std::optional<QString> text;
    if (result && result->canConvert<QString>())
        text = result->toString();
    // No redraw follows: a changed URL comes back through the listener set up in the constructor.
    const core::GeoUrlEdit outcome = core::editGeoUrl(dashboardContainer(), m_resource, currentUrl, text);
    if (outcome == core::GeoUrlEdit::invalid) {
        const QString text = core::invalidUrlText();
        const QString title = m_resource.label;
        // Nothing of the row is used after this wait, so no further check of `self` is needed.
        co_await controller::appGlobal().showConfirmDialog(text, title);
    }
}

QCoro::Task<> GeoResourceItem::sync()
{
    QPointer<GeoResourceItem> self(this);
    // There is no sync object if the core was absent when the row was built. A second request
    // during a running sync is ignored.
    if (!m_sync || m_sync->busy())
        co_return;
    QPointer<core::GeoResourceSync> sync = m_sync;
    controller::SafeRunOptions options;
    options.silent = false;
    // Captures the guarded pointer and not `this`, so the task does not reach into the row.
    auto task = [sync]() { return sync->sync(); };
    co_await controller::safeRun(controller::appGlobal(), task, options);
    if (!self)
        co_return;
    // A sync changes the file and not the provider, so the listener would not refresh the file
    // line.
    redraw();
    // Emitted last, so a receiver may delete the row without the coroutine touching it afterwards.
    Q_EMIT synced();
}

GeoResourcesPage::GeoResourcesPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("geoResourcesPage"));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QList<QWidget *> items;
    for (const core::GeoResource &resource : core::geoResources()) {
        // The home folder is left to the constructor's default.
        auto *row = new GeoResourceItem(resource);
        m_rows.append(row);
        items.append(row);
    }
    for (QWidget *w : generateSection(items))
        column->addWidget(w);
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches the widget's background filling on.
    list->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new CommonScaffold(texts().resources(), scroll);
    layout->addWidget(scaffold);
    // The constructor's title is a fixed string, so it is set again when the texts change
    // language.
    widgets::retranslateLater(scaffold, [scaffold] { scaffold->setTitle(texts().resources()); });
}

} // namespace tv::pages

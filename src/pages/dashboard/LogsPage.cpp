/*
 * Shows the core's log entries in a searchable list, newest first, and exports them to a file.
 * Changes in logsProvider pass through a throttle into m_latest, then into m_state.logs, and
 * applyState filters them and refills the model. Query and keyword changes enter at applyState
 * directly. Stored entries stay unmasked: masking happens when the model hands out a payload or
 * the detail dialog is built, while filtering and export work on the plain text. Export joins the
 * entries on a worker thread, writes a scratch file and copies that to the place the user picks.
 */
#include "pages/dashboard/LogsPage.h"

#include "base/AppPaths.h"
#include "base/Enum.h"
#include "base/Throttler.h"
#include "controller/GlobalState.h"
#include "controller/SafeRun.h"
#include "core/CoreConfig.h"
#include "core/CoreUtils.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/DashboardSupport.h"
#include "pages/dashboard/LogMask.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace tv::pages {

using namespace widgets;

namespace {

namespace glyph {
constexpr char32_t download = 0xE2C4; // file_download
constexpr char32_t following = 0xE034; // pause: stop following
constexpr char32_t paused = 0xE5D8; // arrow_upward: back to the newest
} // namespace glyph

// Holds the one dialog function that every export uses. It is returned by reference so that
// setSaveFileDialog can replace it. The default maps the empty path of a cancelled dialog to
// nullopt, which callers take as "not saved".
SaveFileDialog &saveDialogSlot()
{
    static SaveFileDialog dialog = [](const QString &title, const QString &name, const QString &dir) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(nullptr, title, QDir(dir).filePath(name));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    return dialog;
}

// Filter keywords, the chip in the row and the badge in the dialog all build on this string.
// filterLogs compares keywords with it exactly, so all of them must keep using the same spelling.
QString levelName(LogLevel level)
{
    return enumName(level);
}

// Grey 400 and the accents of the level colours.
constexpr QRgb grey400 = 0xFFBDBDBD;
constexpr QRgb grey700 = 0xFF616161;
constexpr QRgb orangeAccent = 0xFFFFAB40;
constexpr QRgb redAccent = 0xFFFF5252;

// darkenColor's default: 10 % less lightness.
QColor darken(const QColor &color, double amount = 0.1)
{
    // Lightness is lowered in HSL so that hue, saturation and alpha stay. The orange accent goes
    // from about 0.63 to 0.53; the clamp stops dark colours at black.
    QColor hsl = color.toHsl();
    hsl.setHslF(hsl.hslHueF(), hsl.hslSaturationF(), std::clamp(hsl.lightnessF() - amount, 0.0, 1.0), hsl.alphaF());
    return hsl.toRgb();
}

} // namespace

// Keeps the order of the input. An entry passes when every keyword equals its level name, so two
// different keywords leave nothing, and an empty keyword list lets all levels through.
QList<core::Log> filterLogs(const QList<core::Log> &logs, const QStringList &keywords, const QString &query)
{
    const QString q = query.toLower();
    QList<core::Log> out;
    out.reserve(logs.size());
    for (const core::Log &log : logs) {
        const QString level = levelName(log.logLevel);
        bool pass = true;
        for (const QString &k : keywords) {
            if (k != level) {
                pass = false;
                break;
            }
        }
        if (!pass)
            continue;
        // The query is compared with the stored payload, not the masked one, so an entry can be
        // found by an address that its row shows with asterisks. A query that is part of the level
        // name matches too.
        if (!q.isEmpty() && !log.payload.toLower().contains(q) && !level.contains(q))
            continue;
        out.append(log);
    }
    return out;
}

// No value means that the level has no colour of its own and the caller picks one: the row falls
// back to on-surface, the dialog badge to primary for its tint.
std::optional<QColor> logLevelColor(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QColor::fromRgba(grey400);
    case LogLevel::info:
        return std::nullopt;
    case LogLevel::warning:
        return darken(QColor::fromRgba(orangeAccent));
    case LogLevel::error:
        return QColor::fromRgba(redAccent);
    case LogLevel::silent:
        return QColor::fromRgba(grey700);
    }
    // Reached by a number that is no LogLevel, which can happen because the delegate casts an int
    // from the model.
    return std::nullopt;
}

// Runs on a worker thread during export, so it must stay free of widgets and page state. There is
// no newline after the last entry, and an empty list gives an empty text.
QString logsExportText(const QList<core::Log> &logs)
{
    QStringList lines;
    lines.reserve(logs.size());
    for (const core::Log &log : logs)
        lines.append(log.toString());
    return lines.join(u'\n');
}

QString logsExportFileName(const QDateTime &now)
{
    // The first ten characters of the ISO text are the date, as in "2024-05-01". Converting to
    // local time first makes it the user's day, not the UTC one.
    return QStringLiteral("Quellon_") + now.toLocalTime().toString(Qt::ISODate).left(10) + QStringLiteral(".log");
}

// Applies to the whole process and to every later export.
void setSaveFileDialog(SaveFileDialog dialog)
{
    saveDialogSlot() = std::move(dialog);
}

// Asks for a target and copies the scratch file there. Returns the chosen path, or nullopt when
// the user cancels; a failure is thrown as a runtime_error whose text starts with the translated
// export title. The scratch file is gone afterwards in all three cases.
std::optional<QString> saveLogsFile(const QString &scratchPath, const QString &suggestedName)
{
    // The scratch copy holds the entries unmasked: it never outlives the export.
    const auto dropScratch = qScopeGuard([&] { core::deleteIfExists(scratchPath); });
    const auto failure = [](const QString &cause) {
        const QString text = texts().exportLogs() + QStringLiteral(": ") + cause;
        return std::runtime_error(text.toStdString());
    };
    // A missing scratch file is created empty, so the export then yields an empty file instead of
    // failing. The result of mkpath is not checked because a missing folder makes the open below
    // fail. The block closes the file before it is opened again for reading.
    if (!QFileInfo::exists(scratchPath)) {
        QDir().mkpath(QFileInfo(scratchPath).absolutePath());
        QFile create(scratchPath);
        if (!create.open(QIODevice::WriteOnly))
            throw failure(create.errorString());
    }
    const QString folder = AppPaths::instance().getDownloadsDirPath().value_or(QDir::homePath());
    const std::optional<QString> chosen = saveDialogSlot()(QString(), suggestedName, folder);
    if (chosen) {
        // Written beside the chosen file and renamed over it: a failed write
        // leaves the file the user had there as it was.
        QFile source(scratchPath);
        if (!source.open(QIODevice::ReadOnly))
            throw failure(source.errorString());
        QSaveFile target(*chosen);
        if (!target.open(QIODevice::WriteOnly))
            throw failure(target.errorString());
        // Copies in blocks of 65,536 bytes, so 150,000 bytes take two full blocks and one of
        // 18,928. An empty block before the end means that reading failed, which is why the
        // message then comes from the source and otherwise from the target.
        while (!source.atEnd()) {
            const QByteArray block = source.read(1 << 16);
            if (block.isEmpty() || target.write(block) != block.size()) {
                target.cancelWriting();
                throw failure(block.isEmpty() ? source.errorString() : target.errorString());
            }
        }
        // The rename happens here, and without a commit QSaveFile discards what was written. Late
        // errors, such as a full disk, can first show up at this point, so the result must be
        // checked.
        if (!target.commit())
            throw failure(target.errorString());
    }
    return chosen;
}

// Takes the list by value: the coroutine outlives the call that started it, and a reference could
// dangle after the first co_await. Yields false when the user cancels the dialog; exceptions pass
// on to the awaiting caller.
QCoro::Task<bool> exportLogs(QList<core::Log> logs)
{
    // Joining up to 1,000 entries happens off the event loop.
    QFuture<QString> joining = QtConcurrent::run([logs] { return logsExportText(logs); });
    const QString text = co_await joining;
    const QString scratch = AppPaths::instance().getTempFilePath();
    // Set up before the file is written, so a write that fails halfway leaves no plain entries
    // behind. saveLogsFile also deletes this path, but it does not run if the write throws.
    const auto dropScratch = qScopeGuard([scratch] { core::deleteIfExists(scratch); });
    // Must stay alive as a named variable, since the string_view in the next statement only points
    // into it.
    const QByteArray bytes = text.toUtf8();
    core::writeFileEnsuringExists(scratch, std::string_view(bytes.constData(), size_t(bytes.size())));
    const std::optional<QString> chosen = saveLogsFile(scratch, logsExportFileName(controller::appClock().now()));
    co_return chosen.has_value();
}

// ---- the model ------------------------------------------------------------------------

void LogsModel::setLogs(const QList<core::Log> &oldestFirst)
{
    // A full reset invalidates all indexes and references from logAt, so nothing may hold on to
    // them across this call.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(oldestFirst.size());
    // Turns the order round: entries a, b, c become rows c, b, a, with the newest at row 0. The
    // page's scrolling to the top relies on this.
    for (qsizetype i = oldestFirst.size() - 1; i >= 0; --i)
        m_rows.append(oldestFirst.at(i));
    endResetModel();
    // The cache holds what the list can show; a payload that left it is masked
    // again when it comes back.
    if (m_maskCache.size() > 4 * std::max<qsizetype>(m_rows.size(), 250))
        m_maskCache.clear();
}

// Gives the unmasked entry, so whoever displays it must mask it first. The row is not checked
// here; callers make sure that it exists. The reference lasts until the next setLogs.
const core::Log &LogsModel::logAt(int row) const
{
    return m_rows.at(row);
}

int LogsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent reports 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Masks a payload once and keeps the result under the payload itself. Equal payloads share one
// entry, and none goes stale because maskLogText depends on its input alone. setLogs empties the
// cache above four times the row count, counting at least 250 rows: the limit is 1,000 entries for
// 40 rows and 2,000 for 500.
QString LogsModel::masked(const QString &payload) const
{
    auto it = m_maskCache.constFind(payload);
    if (it != m_maskCache.cend())
        return *it;
    // Counts the payloads that were really masked, not the lookups answered from the cache.
    ++m_maskCount;
    const QString out = maskLogText(payload);
    m_maskCache.insert(payload, out);
    return out;
}

// Masking happens here on demand, so it costs time just for payloads that a view asks for.
QVariant LogsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const core::Log &log = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case maskedPayloadRole:
        return masked(log.payload);
    // Passed as a plain int; the delegate casts it back to LogLevel.
    case levelRole:
        return int(log.logLevel);
    case dateTimeRole:
        return log.dateTime;
    default:
        return {};
    }
}

// ---- the rows ---------------------------------------------------------------------------

QRect LogItemDelegate::chipRect(const QRect &rect, const QString &level)
{
    // Used both for painting and for the click test in eventFilter, so the clickable area is the
    // chip as drawn. The font must be the one paint uses for the level name. The extra 20 pixels
    // leave 10 on each side of the text.
    const QFontMetrics fm(KitTheme::instance().font(TextStyle::labelMedium));
    const int width = fm.horizontalAdvance(level) + 20;
    return QRect(rect.left() + 16, rect.top() + 30, width, 22);
}

QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The same height for every row, which the list's uniform item sizes depend on.
    return { option.rect.width(), rowHeight };
}

void LogItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const KitPalette &pal = KitTheme::instance().palette();
    const QRect r = option.rect;
    // The view uses one painter for all rows, so pen, brush, font and render hints must be
    // restored before returning.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, withAlpha(pal.onSurface, 10));
    const auto level = LogLevel(index.data(LogsModel::levelRole).toInt());
    const QColor color = logLevelColor(level).value_or(pal.onSurface);
    // Title: the masked payload, one line.
    p->setFont(KitTheme::instance().font(TextStyle::bodyLarge));
    p->setPen(color);
    const QRect titleRect(r.left() + 16, r.top() + 4, r.width() - 32, 24);
    // Already masked by the model. Line breaks become spaces further down, because a payload of
    // several lines has to fit one elided line.
    const QString payload = index.data(LogsModel::maskedPayloadRole).toString();
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(QString(payload).replace(u'\n', u' '), Qt::ElideRight, titleRect.width()));
    // Subtitle: the level chip and, at the right, the time, dimmed.
    const QString name = levelName(level);
    const QRect chip = chipRect(r, name);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp and
    // inside the chip.
    path.addRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->setPen(QPen(pal.outlineVariant, 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
    p->setFont(KitTheme::instance().font(TextStyle::labelMedium));
    p->setPen(pal.onSurfaceVariant);
    p->drawText(chip, Qt::AlignCenter, name);
    p->setFont(KitTheme::instance().font(TextStyle::bodySmall));
    p->setPen(withAlpha(pal.onSurface, 150));
    // The time gets what the chip leaves: from 8 pixels after it to 16 before the row's right
    // edge.
    p->drawText(QRect(chip.right() + 8, chip.top(), r.right() - 16 - chip.right() - 8, chip.height()),
                Qt::AlignRight | Qt::AlignVCenter, index.data(LogsModel::dateTimeRole).toString());
    p->restore();
}

// ---- the detail dialog ---------------------------------------------------------------------

QWidget *makeLogDetailDialog(const core::Log &log)
{
    // Copies everything it needs into labels, so the dialog does not depend on `log` after this
    // function returns.
    const KitPalette &pal = KitTheme::instance().palette();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    const std::optional<QColor> levelColor = logLevelColor(log.logLevel);
    const QColor tint = levelColor.value_or(pal.primary);
    // A light level colour would vanish on its own tint: the text takes on-surface.
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto luminance = [&](const QColor &c) {
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    // The limit of 0.5 separates the level colours: debug grey has a luminance of about 0.51 and
    // gives way to on-surface, while error red at about 0.28 keeps its colour. Info has no colour
    // and always takes on-surface.
    const QColor text = levelColor && luminance(*levelColor) <= 0.5 ? *levelColor : pal.onSurface;
    auto *badge = new QLabel(levelName(log.logLevel).toUpper(), content);
    badge->setObjectName(QStringLiteral("levelBadge"));
    widgets::useTextStyle(badge, TextStyle::labelSmall);
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 8px;")
                             .arg(text.name(QColor::HexArgb), withAlpha(tint, 38).name(QColor::HexArgb)));
    row->addWidget(badge);
    row->addSpacing(8);
    auto *time = new QLabel(log.dateTime, content);
    time->setTextFormat(Qt::PlainText);
    time->setStyleSheet(QStringLiteral("color: %1;").arg(pal.onSurfaceVariant.name()));
    row->addWidget(time);
    row->addStretch(1);
    column->addLayout(row);
    // `log` comes in unmasked, so it is masked here; text that the user selects and copies is
    // therefore masked too.
    auto *payload = new QLabel(maskLogText(log.payload), content);
    // Log text may contain angle brackets. Without the plain format QLabel could take them for
    // rich text and render them.
    payload->setTextFormat(Qt::PlainText);
    payload->setObjectName(QStringLiteral("detailPayload"));
    payload->setWordWrap(true);
    payload->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    payload->setFont(mono);
    column->addWidget(payload);
    auto *confirm = new KitButton(KitButton::Kind::text, texts().confirm());
    auto *dialog = new CommonDialog(texts().details(texts().log()), content, { confirm });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, QVariant(true)); });
    return dialog;
}

// ---- the page -------------------------------------------------------------------------------

LogsPage::LogsPage(QWidget *parent)
    : QWidget(parent)
    , m_throttler(new Throttler(&controller::appClock()))
{
    // Builds the widgets first, then loads the current logs, and calls applyState last, because
    // that needs the model, the stack, the button and the auto-scroll helper.
    setObjectName(QStringLiteral("logsPage"));
    m_stack = new QStackedWidget;
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("logsList"));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new LogsModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LogItemDelegate(m_list));
    // QListView receives mouse events on its viewport, so the filter has to sit there and not on
    // the list.
    m_list->viewport()->installEventFilter(this);
    m_empty = new EmptyState(texts().nullTip(texts().logs()), emptyIllustration(EmptyIllustration::logs));
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);

    auto *exportButton = new KitButton(glyph::download);
    exportButton->setObjectName(QStringLiteral("exportLogsButton"));
    connect(exportButton, &QAbstractButton::clicked, this, [this] { runExport(); });
    m_scaffold = new CommonScaffold(texts().logs(), m_stack, { exportButton }, this);
    widgets::retranslateLater(this, [this] {
        m_scaffold->setTitle(texts().logs());
        if (auto *empty = qobject_cast<EmptyState *>(m_empty))
            empty->setLabel(texts().nullTip(texts().logs()));
    });
    AppBarSearchState search;
    search.autoAddSearch = true;
    search.onSearch = [this](const QString &q) { setQuery(q); };
    m_scaffold->setSearchState(search);
    m_scaffold->setOnKeywordsUpdate([this](const QStringList &k) { setKeywords(k); });
    m_fab = new KitButton(glyph::following);
    m_fab->setObjectName(QStringLiteral("autoScrollButton"));
    connect(m_fab, &QAbstractButton::clicked, this, [this] { setAutoScroll(!m_state.autoScrollToEnd); });
    m_scaffold->setFloatingActionButton(m_fab);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Follows the top end because the model puts the newest entry at row 0. Scrolling by the user
    // is reported to onUserScroll.
    m_autoScroll = new widgets::AutoScrollListView(
        m_list, [this] { onUserScroll(); }, this, widgets::AutoScrollListView::End::top);
    m_autoScroll->setAutoScroll(m_state.autoScrollToEnd);

    // Reads the present entries directly, since the listener below serves to report later changes.
    // Both copies start equal, so an update that brings nothing new is dropped in throttledUpdate.
    m_latest = dashboardContainer().read(state::logsProvider).items();
    m_state.logs = m_latest;
    dashboardContainer().listen(state::logsProvider, this,
                                [this](const std::optional<FixedList<core::Log>> &, const FixedList<core::Log> &) {
                                    onLogsChanged();
                                });
    applyState(true);
}

LogsPage::~LogsPage()
{
    *m_alive = false;
    // Created without a parent, so the page has to delete it.
    delete m_throttler;
}

bool LogsPage::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void LogsPage::onLogsChanged()
{
    // Every new entry lands here; the copy waits for the throttle's window.
    m_latestDirty = true;
    m_throttler->call(FunctionTag::logs, [this] { throttledUpdate(); }, 300);
}

// Reads the provider now instead of using a value from the notification, so one run picks up all
// entries that arrived since the last one. It stops early when nothing was reported or when the
// list equals the one already applied.
void LogsPage::throttledUpdate()
{
    if (!m_latestDirty)
        return;
    m_latestDirty = false;
    m_latest = dashboardContainer().read(state::logsProvider).items();
    if (m_latest == m_state.logs)
        return;
    auto alive = m_alive;
    // After the current frame, as long as the page is still there.
    QTimer::singleShot(0, this, [this, alive] {
        if (!*alive)
            return;
        // Takes m_latest as it is when the timer fires, so if a newer update has come in
        // meanwhile, that one is applied.
        m_state.logs = m_latest;
        applyState(true);
    });
}

void LogsPage::setQuery(const QString &query)
{
    // An unchanged query is skipped, which saves filtering and resetting the model again.
    if (m_state.query == query)
        return;
    m_state.query = query;
    applyState(true);
}

void LogsPage::setKeywords(const QStringList &keywords)
{
    m_state.keywords = keywords;
    applyState(true);
}

// Switches the state, the button's glyph and the scroll helper together; they must agree, because
// applyState decides from the state whether to restore the scroll position.
void LogsPage::setAutoScroll(bool on)
{
    m_state.autoScrollToEnd = on;
    updateFab();
    m_autoScroll->setAutoScroll(on);
    Q_EMIT stateApplied();
}

// Scrolling by hand ends following, so new entries no longer pull the list to the top. It stays
// off until setAutoScroll turns it on again, for instance through the button.
void LogsPage::onUserScroll()
{
    if (!m_state.autoScrollToEnd)
        return;
    m_state.autoScrollToEnd = false;
    m_autoScroll->setAutoScroll(false);
    updateFab();
}

// Hands the level to the scaffold instead of writing m_state.keywords, because the scaffold
// reports its keyword list to setKeywords through the callback set in the constructor.
void LogsPage::clickLevel(const QString &level)
{
    if (CommonScaffold *scaffold = CommonScaffold::maybeOf(m_list))
        scaffold->addKeyword(level);
}

void LogsPage::openDetail(int row)
{
    // The row is checked because logAt does not do so.
    if (row < 0 || row >= m_model->rowCount())
        return;
    AppDialogOptions options;
    options.context = this;
    showAppDialog(makeLogDetailDialog(m_model->logAt(row)), options);
}

QCoro::Task<> LogsPage::runExport()
{
    // The page may be destroyed while the export waits. After the first co_await, members may be
    // used only through this pointer.
    QPointer<LogsPage> self(this);
    // Takes all entries from the provider, so the search query and the level keywords do not
    // narrow the export.
    const QList<core::Log> logs = dashboardContainer().read(state::logsProvider).items();
    controller::GlobalState &global = controller::appGlobal();
    controller::SafeRunOptions options;
    options.title = texts().exportLogs();
    // A plain lambda and no coroutine: exportLogs copies the list into its own frame, so the
    // running task does not depend on the lambda's capture.
    auto task = [logs] { return exportLogs(logs); };
    const std::optional<bool> saved = co_await controller::safeRun(global, task, options);
    // The confirmation appears only after a file was written. A cancelled dialog gives false and
    // passes silently; a missing value is reported as false at the end.
    if (saved == std::optional<bool>(true)) {
        const QString done = texts().exportSuccess();
        const QString title = texts().tip();
        co_await global.showConfirmDialog(done, title);
    }
    if (self)
        Q_EMIT self->exportFinished(saved.value_or(false));
}

// Turns a mouse release on a row into an action: on the level chip it adds that level as a
// keyword, elsewhere in the row it opens the details. A release below the last row goes on to the
// normal handling.
bool LogsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const QString level = enumName(m_model->logAt(index.row()).logLevel);
            // visualRect is in viewport coordinates, like the mouse position, and is the rectangle
            // the chip is placed in when painted.
            if (LogItemDelegate::chipRect(m_list->visualRect(index), level).contains(mouse->position().toPoint()))
                clickLevel(level);
            else
                openDetail(index.row());
            // The release is consumed, so the list itself does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LogsPage::applyState(bool logsChanged)
{
    if (logsChanged) {
        const QList<core::Log> shown = filterLogs(m_state.logs, m_state.keywords, m_state.query);
        // Compared before m_shown is overwritten; the scroll helper is told below whether the
        // visible entries really changed.
        const bool differ = shown != m_shown;
        m_shown = shown;
        QScrollBar *bar = m_list->verticalScrollBar();
        // New rows come in above the ones in view, so the distance to the bottom is what stays
        // constant. With a maximum of 1000 and a value of 200 it is 800; if the maximum grows to
        // 1120, the value becomes 320 and the same rows stay in view. It must be read before the
        // model resets, and the layout must be redone before the new maximum is used.
        const int fromEnd = bar->maximum() - bar->value();
        const bool following = m_state.autoScrollToEnd;
        m_model->setLogs(shown);
        // Newest rows come in at the top: following keeps the top in view
        // (the kit's auto-scroll), otherwise the rows in view stay where they
        // were (a move that only reports to onUserScroll, which is off then).
        m_list->doItemsLayout();
        if (!following)
            bar->setValue(bar->maximum() - fromEnd);
        m_autoScroll->itemsChanged(differ);
        // The empty view also appears when there are entries but the filter lets none through.
        m_stack->setCurrentWidget(shown.isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
    }
    updateFab();
    Q_EMIT stateApplied();
}

void LogsPage::updateFab()
{
    m_fab->setGlyph(m_state.autoScrollToEnd ? glyph::following : glyph::paused);
}

} // namespace tv::pages

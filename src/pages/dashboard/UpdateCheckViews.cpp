/*
 * Shows that an update was found and asks whether to fetch it. The badge follows the controller's
 * availability signal and hands a tap back to that controller. showUpdateDialog builds the dialog
 * with makeUpdateDialog, suspends until its route closes, and turns the route's result into an
 * optional bool. The notes pass through boundedNotes before they reach the text view, which keeps
 * the layout work limited whatever their length.
 */
#include "pages/dashboard/UpdateCheckViews.h"

#include "controller/UpdateCheckController.h"
#include "l10n/AppLocalizations.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tv::pages {

using namespace widgets;

namespace {
constexpr char32_t systemUpdate = 0xE62A; // system_update
constexpr char32_t downloadGlyph = 0xE2C4; // file_download

// The release notes come from the update manifest (outside text). Shown are
// at most this many UTF-16 units, an ellipsis marking a cut: real notes are
// a few hundred characters, and 20,000 is about eight printed pages.
constexpr qsizetype releaseNotesCap = 20000;
// A run this long without white space gets a zero-width space, so that the
// line breaker (which costs the square of an unbroken run) finds a place.
constexpr int releaseNotesRun = 200;

// Cuts first, then breaks up long runs. The cut keeps 19,999 units and adds the ellipsis, so the
// text before breaking never exceeds the cap. With 450 characters and no white space, a zero-width
// space goes in before the 201st and the 401st.
QString boundedNotes(const QString &notes)
{
    QString text = notes.size() > releaseNotesCap ? notes.left(releaseNotesCap - 1) + QChar(0x2026) : notes;
    QString out;
    // Room for the worst case, one break per full run: 450 units reserve 450 + 2 + 1, so the loop
    // does not have to reallocate.
    out.reserve(text.size() + text.size() / releaseNotesRun + 1);
    int run = 0;
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace() || c == QChar(0x200B))
            run = 0;
        else if (++run > releaseNotesRun) {
            out += QChar(0x200B);
            // The character appended below already belongs to the new run, so counting restarts at
            // 1, not 0.
            run = 1;
        }
        out += c;
    }
    return out;
}

// Draws the dialog's surface behind its children.
class DialogSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 28, 28);
        p.fillPath(path, KitTheme::instance().palette().surfaceContainerHigh);
    }
};
} // namespace

UpdateBadge::UpdateBadge(controller::UpdateCheckController &updates, QWidget *parent)
    : QWidget(parent)
    , m_updates(updates)
{
    setObjectName(QStringLiteral("updateBadge"));
    setCursor(Qt::PointingHandCursor);
    setVisible(updates.updateAvailable());
    // The signal only reports changes, so the state at construction is read separately above. With
    // the badge as context, the connection ends when the badge is destroyed.
    connect(&updates, &controller::UpdateCheckController::updateAvailableChanged, this, [this](bool on) { setVisible(on); });
    connect(&KitTheme::instance(), &KitTheme::changed, this, qOverload<>(&QWidget::update));
}

// Measures the same text in the same font that paintEvent draws, so the two must change together.
// The extra 16 and 6 leave 8 on each side and 3 above and below the centred text.
QSize UpdateBadge::sizeHint() const
{
    const QFontMetrics fm(KitTheme::instance().font(TextStyle::labelSmall));
    return { fm.horizontalAdvance(l10n::AppLocalizations::current().discoverNewVersion()) + 16, fm.height() + 6 };
}

void UpdateBadge::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A radius of half the height makes both ends full semicircles at any size.
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(path, pal.error);
    p.setPen(pal.onError);
    p.setFont(KitTheme::instance().font(TextStyle::labelSmall));
    p.drawText(rect(), Qt::AlignCenter, l10n::AppLocalizations::current().discoverNewVersion());
}

void UpdateBadge::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even when the pointer has since left
    // it. The test lets the user cancel a tap by dragging away.
    if (rect().contains(event->position().toPoint()))
        m_updates.showPendingUpdate();
}

// The dialog is returned without a parent, so the caller must see that it gets an owner. Its two
// buttons only close the route with a bool; starting the download is left to whoever receives the
// answer.
QWidget *makeUpdateDialog(const QString &version, const QString &platformLabel, const QString &notes)
{
    const auto &t = l10n::AppLocalizations::current();
    const KitPalette &pal = KitTheme::instance().palette();
    auto *dialog = new DialogSurface;
    dialog->setObjectName(QStringLiteral("updateDialog"));
    dialog->setMaximumWidth(500);
    dialog->setMinimumHeight(200);
    dialog->setMaximumHeight(400);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(KitTheme::iconText(systemUpdate), dialog);
    icon->setFont(KitTheme::iconFont(32));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(pal.primary.name()));
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(t.discoverNewVersion(), dialog);
    widgets::useTextStyle(title, TextStyle::titleLarge);
    titles->addWidget(title);
    auto *line = new QLabel(version + QStringLiteral(" (") + platformLabel + u')', dialog);
    // QLabel guesses the format by default and would render markup found in the version or
    // platform text.
    line->setTextFormat(Qt::PlainText);
    line->setObjectName(QStringLiteral("versionLine"));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(pal.onSurfaceVariant.name()));
    titles->addWidget(line);
    header->addLayout(titles, 1);
    column->addLayout(header);
    // A plain-text view lays out only the lines in sight.
    auto *body = new QPlainTextEdit(dialog);
    body->setObjectName(QStringLiteral("releaseNotes"));
    body->setFrameShape(QFrame::NoFrame);
    body->setReadOnly(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks at word boundaries where it can and inside a word where it must, so a long link does
    // not run past the edge of the view.
    body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    body->setMaximumHeight(200);
    body->viewport()->setAutoFillBackground(false);
    body->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    body->setPlainText(boundedNotes(notes));
    column->addWidget(body, 1);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new KitButton(KitButton::Kind::text, t.cancel(), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *go = new KitButton(KitButton::Kind::filled, t.goDownload(), dialog);
    go->setObjectName(QStringLiteral("downloadButton"));
    go->setGlyph(downloadGlyph);
    // The bool travels through the route as a QVariant and comes out in showUpdateDialog as the
    // result it converts.
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, QVariant(false)); });
    QObject::connect(go, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, QVariant(true)); });
    actions->addWidget(cancel);
    actions->addWidget(go);
    column->addLayout(actions);
    return dialog;
}

// The strings are taken by value because a coroutine outlives the call that started it: copies
// live in its frame, while references could dangle once it suspends. The answer has three states:
// true for download, false for cancel, and none when the dialog closed without choosing.
QCoro::Task<std::optional<bool>> showUpdateDialog(QString notes, QString platformLabel, QString version)
{
    QWidget *dialog = makeUpdateDialog(version, platformLabel, notes);
    const AppDialogOptions options;
    const RouteResult result = co_await execAppDialog(dialog, options);
    // Closing by other means than the buttons may carry no bool. It is reported as none, so that
    // callers can tell it from a deliberate "Cancel".
    if (!result || !result->canConvert<bool>())
        co_return std::nullopt;
    co_return result->toBool();
}

} // namespace tv::pages

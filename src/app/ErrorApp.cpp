/*
 * Builds a self-contained failure page from two strings, the error and the trace. The bar and the
 * scrolling details sit in a layout, while the copy button and its notice float above them and are
 * positioned by hand. That positioning is repeated at the end of construction, on each resize and
 * after each copy, because no layout looks after those two widgets.
 */
#include "app/ErrorApp.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::app {

namespace {

// The error colours of the toolkit's default (Material) scheme.
const QColor errorColor(0xB3, 0x26, 0x1E);
const QColor onErrorColor(Qt::white);
const QColor errorContainer(0xF9, 0xDE, 0xDC);
const QColor onErrorContainer(0x41, 0x0E, 0x0B);

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setPixelSize(15);
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Builds a wrapping, selectable text box that can be copied from by mouse or keyboard. The format
// is forced to plain text, since a label would otherwise guess, and an error containing angle
// brackets could be rendered as markup.
QLabel *detailBox(const QString &text, const QString &style, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(style);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return label;
}

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

QString ErrorApp::copyText(const QString &error, const QString &stackTrace)
{
    return QStringLiteral("=== ERROR ===\n") + error + QStringLiteral("\n\n=== STACK TRACE ===\n") + stackTrace;
}

ErrorApp::ErrorApp(QString error, QString stackTrace, QWidget *parent)
    : QWidget(parent)
    , m_error(std::move(error))
    , m_stackTrace(std::move(stackTrace))
{
    setObjectName(QStringLiteral("errorApp"));
    setAutoFillBackground(true);
    // Decides only the trace box's background; the error colours stay the same in both
    // appearances.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QLabel(QStringLiteral("Init Failed"));
    bar->setObjectName(QStringLiteral("errorAppBar"));
    bar->setFixedHeight(56);
    bar->setContentsMargins(16, 0, 16, 0);
    QFont barFont = bar->font();
    barFont.setPixelSize(22);
    bar->setFont(barFont);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QStringLiteral("background:%1;color:%2;").arg(errorColor.name(), onErrorColor.name()));
    root->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("errorAppScroll"));
    // Lets the body follow the viewport's width, so that long error lines wrap instead of running
    // off to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(12);
    auto *headline
        = new QLabel(QStringLiteral("The application encountered a critical error during startup and cannot continue."));
    headline->setWordWrap(true);
    QFont headFont = headline->font();
    headFont.setPixelSize(16);
    headFont.setBold(true);
    headline->setFont(headFont);
    // The stretch gives the headline all the width left by the fixed icon, so its text wraps
    // there.
    row->addWidget(headline, 1);
    column->addLayout(row);

    column->addSpacing(24);
    column->addWidget(heading(QStringLiteral("Error Details:")));
    column->addSpacing(8);
    QFont errorFont = font();
    errorFont.setWeight(QFont::DemiBold);
    auto *errorBox = detailBox(m_error,
                               QStringLiteral("padding:12px;border-radius:8px;background:%1;border:1px solid %2;color:%3;")
                                   .arg(rgba(errorContainer, 0.5), rgba(errorColor, 0.5), onErrorContainer.name()),
                               errorFont);
    errorBox->setObjectName(QStringLiteral("errorDetails"));
    column->addWidget(errorBox);

    column->addSpacing(24);
    column->addWidget(heading(QStringLiteral("Stack Trace:")));
    column->addSpacing(8);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    auto *traceBox = detailBox(m_stackTrace,
                               QStringLiteral("padding:12px;border-radius:8px;background:%1;border:1px solid %2;")
                                   .arg(dark ? QStringLiteral("#303030") : QStringLiteral("#eeeeee"), rgba(errorColor, 0.5)),
                               mono);
    traceBox->setObjectName(QStringLiteral("stackTrace"));
    column->addWidget(traceBox);
    // Keeps the end of the trace clear of the floating button when scrolled down: at its minimum
    // height the button takes 48 plus a margin of 16, which is 64 of these 80 pixels.
    column->addSpacing(80);
    column->addStretch(1);
    // The scroll area takes ownership of the body, whose layout is already in place at this point.
    scroll->setWidget(body);
    root->addWidget(scroll, 1);

    // Parented to the page but added to no layout, so it stays in the corner while the details
    // scroll beneath it.
    m_copy = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Copy Details"), this);
    m_copy->setObjectName(QStringLiteral("copyDetails"));
    m_copy->setMinimumHeight(48);
    m_copy->setStyleSheet(QStringLiteral("QPushButton{padding:0 20px;border-radius:16px;background:%1;color:%2;}")
                              .arg(errorContainer.name(), onErrorContainer.name()));
    connect(m_copy, &QPushButton::clicked, this, &ErrorApp::copyDetails);

    m_notice = new QLabel(QStringLiteral("Error details copied to clipboard"), this);
    m_notice->setObjectName(QStringLiteral("copiedNotice"));
    m_notice->setStyleSheet(QStringLiteral("background:#323232;color:white;padding:12px;border-radius:4px;"));
    m_notice->hide();
    // Moves both floating widgets, so it can run only once the button and the notice exist.
    placeButton();
}

void ErrorApp::copyDetails()
{
    QGuiApplication::clipboard()->setText(copyText(m_error, m_stackTrace));
    m_notice->adjustSize();
    m_notice->show();
    // Brings the notice above the scroll area, which covers the same part of the page.
    m_notice->raise();
    placeButton();
    // The notice is the timer's context object, so if the page is destroyed within the two seconds
    // the call is dropped rather than reaching a deleted widget.
    QTimer::singleShot(2000, m_notice, &QWidget::hide);
}

void ErrorApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

// Anchors the button 16 pixels from the right and bottom edges, and centres the notice with its
// lower edge 80 above the bottom. In a page of 800 x 600, a button of 160 x 48 goes to (624, 536)
// and a notice of 300 x 40 to (250, 480), leaving 16 pixels between them. Sizes are adjusted first
// because the positions are computed from them.
void ErrorApp::placeButton()
{
    m_copy->adjustSize();
    m_copy->move(width() - m_copy->width() - 16, height() - m_copy->height() - 16);
    m_copy->raise();
    m_notice->adjustSize();
    m_notice->move((width() - m_notice->width()) / 2, height() - m_notice->height() - 80);
}

} // namespace tv::app

/*
 * Turns panel content into a styled rich-text document and wraps it in a notice dialog. Setting
 * content raises a generation number and runs prepare on a worker, which returns sanitized HTML
 * split at its images' places. Back in the widget's thread, render joins the parts with a piece of
 * HTML for each image and hands the result to the text browser. New image addresses are requested
 * during render, and settle renders again once none is pending. The browser gets its pictures from
 * loadResource, which reads the m_images table instead of loading by itself. HtmlView adds title,
 * divider and close button, and derives its size from a copy of the document.
 */
#include "widgets/HtmlView.h"

#include "richtext/HtmlSanitizer.h"
#include "richtext/PanelMarkup.h"
#include "state/Links.h"
#include "widgets/Buttons.h"
#include "widgets/NetworkImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QFutureWatcher>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace tv::widgets {

namespace {

QString css(const QColor &color)
{
    return u"rgba(%1,%2,%3,%4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 2);
}

// The alpha is replaced, not scaled: a pct of 30 gives 0.3 whatever the colour had before.
QColor percent(const QColor &color, int pct)
{
    QColor c = color;
    c.setAlphaF(float(pct / 100.0));
    return c;
}

// Qt's rich text takes no alpha in colours: blend over the page's surface instead.
QString over(const QColor &color, const QColor &surface)
{
    // A channel of 100 at alpha 0.3 over a surface channel of 200 gives 30 + 140 = 170. The name()
    // form carries no alpha, which is what the style sheet needs here.
    const double a = color.alphaF();
    const auto mix = [a](int c, int s) { return int(std::lround(c * a + s * (1 - a))); };
    return QColor(mix(color.red(), surface.red()), mix(color.green(), surface.green()), mix(color.blue(), surface.blue())).name();
}

QString styles(const KitPalette &p, double scale, bool article)
{
    // Font sizes follow the text scale and are rounded to whole pixels: 14 at a scale of 1.25 is
    // 17.5 and becomes 18px. Margins and paddings below are written as fixed pixels and do not
    // scale.
    auto px = [scale](double v) -> QString { return QString::number(std::lround(v * scale)) + u"px"_s; };
    const QColor s = p.surface;
    const QString border = u"1px solid "_s + over(percent(p.outline, 30), s);
    QString out;
    auto rule = [&out](const QString &tag, const QString &body) { out += tag + u" { "_s + body + u" }\n"_s; };
    rule(u"body"_s,
         u"margin: 0; padding: 0; font-size: "_s + px(14) + u"; color: "_s + p.onSurface.name() + u"; line-height: 160%;"_s);
    rule(u"a"_s, u"color: "_s + p.primary.name() + u"; text-decoration: underline; font-weight: 500;"_s);
    rule(u"p"_s, u"margin: 0 0 "_s + (article ? u"12px"_s : u"8px"_s) + u" 0; line-height: 160%;"_s);
    rule(u"br"_s, u"margin-bottom: 4px;"_s);
    rule(u"strong"_s, u"font-weight: 700; color: "_s + p.primary.name() + u";"_s);
    rule(u"b"_s, u"font-weight: 700;"_s);
    // Each row holds the tag, the font size before scaling, then the top and bottom margins for an
    // article and for a notice. An h2 in a notice, for example, gets 12px above and 6px below.
    const struct
    {
        const char *tag;
        double size;
        int articleTop, articleBottom, noticeTop, noticeBottom;
    } headings[] = { { "h1", 24, 24, 12, 16, 8 }, { "h2", 22, 20, 10, 12, 6 }, { "h3", 16, 16, 8, 8, 4 },
                     { "h4", 14, 12, 6, 8, 4 },   { "h5", 16, 10, 6, 0, 0 },   { "h6", 14, 8, 4, 0, 0 } };
    for (const auto &h : headings) {
        // Notices get no rule for h5 and h6, so these keep the toolkit's own look and their notice
        // margins are not read.
        const bool small = QLatin1StringView(h.tag) == "h5"_L1 || QLatin1StringView(h.tag) == "h6"_L1;
        if (small && !article)
            continue;
        const int top = article ? h.articleTop : h.noticeTop, bottom = article ? h.articleBottom : h.noticeBottom;
        rule(QString::fromLatin1(h.tag),
             u"font-size: "_s + px(h.size) + u"; font-weight: 700; color: "_s + p.onSurface.name() + u"; margin: "_s
                 + QString::number(top) + u"px 0 "_s + QString::number(bottom) + u"px 0;"_s);
    }
    rule(u"ul, ol"_s, u"margin: 8px 0 8px 16px;"_s);
    rule(u"li"_s, u"margin-bottom: 4px; line-height: 160%;"_s);
    rule(u"table"_s, u"margin: 12px 0 12px 0; border: "_s + border + u"; border-collapse: collapse;"_s);
    rule(u"thead"_s, u"background-color: "_s + over(percent(p.surfaceContainerHighest, 50), s) + u";"_s);
    rule(u"th"_s,
         u"padding: 8px 12px 8px 12px; border: "_s + border + u"; font-weight: 700; background-color: "_s
             + over(percent(p.primaryContainer, 30), s) + u";"_s);
    rule(u"td"_s, u"padding: 8px 12px 8px 12px; border: "_s + border + u";"_s);
    if (article)
        rule(u"tr"_s, u"border: "_s + border + u";"_s);
    rule(u"code"_s,
         u"font-family: 'JetBrains Mono', JetBrainsMono, monospace; font-size: "_s + px(13) + u"; background-color: "_s
             + over(percent(p.surfaceContainerHighest, 50), s) + u";"_s);
    rule(u"pre"_s,
         u"font-family: 'JetBrains Mono', JetBrainsMono, monospace; background-color: "_s
             + over(percent(p.surfaceContainerHighest, 30), s) + u"; padding: 12px; margin: 12px 0 12px 0;"_s);
    rule(u"blockquote"_s,
         u"font-style: italic; color: "_s + p.onSurfaceVariant.name()
             + u"; margin: 8px 0 8px 12px; padding-left: 12px; border-left: 4px solid "_s + over(percent(p.primary, 50), s)
             + u";"_s);
    rule(u"hr"_s, u"margin: 16px 0 16px 0; border-top: 1px solid "_s + over(percent(p.outline, 50), s) + u";"_s);
    rule(u"img"_s, u"margin: 8px 0 8px 0;"_s);
    Q_UNUSED(css);
    return out;
}

QImage placeholderImage(const QColor &color)
{
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree. The arc starts at twelve o'clock and the
    // negative span runs 270 degrees clockwise to nine o'clock, leaving the upper left quarter
    // open.
    p.drawArc(QRectF(3, 3, 18, 18), 90 * 16, -270 * 16);
    return img;
}

} // namespace

void openLinkExternally(const QString &link)
{
    if (link.isEmpty() || link.startsWith(u'#'))
        return;
    tv::state::openExternalLink(link);
}

QString noticeHtmlStyles(const KitPalette &palette, double textScale)
{
    return styles(palette, textScale, false);
}

QString articleHtmlStyles(const KitPalette &palette, double textScale)
{
    return styles(palette, textScale, true);
}

QString imageFailureText(const QString &alt)
{
    return u"图片加载失败: "_s + alt;
}

// ---- HtmlDocumentView

namespace {

// Images are decoded no wider than the document (in device pixels).
constexpr int placeholderSide = 24;

QImage emptyImage()
{
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

HtmlDocumentView::HtmlDocumentView(QWidget *parent)
    : QTextBrowser(parent)
{
    // With link opening off, the browser does not navigate on a click but still emits
    // anchorClicked, so the handler below decides where a link goes.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // A bare "#name" has neither scheme nor path and is scrolled to inside the document. An
        // address that has a fragment besides a scheme or path goes to the launcher.
        if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
            scrollToAnchor(url.fragment());
            return;
        }
        openLinkExternally(url.toString());
    });
}

void HtmlDocumentView::setDocumentHtml(const QString &html, const QString &styleSheet)
{
    start(html, std::nullopt, styleSheet);
}

void HtmlDocumentView::setDocumentContent(const QString &content, PanelContentKind kind, const QString &styleSheet)
{
    start(content, kind, styleSheet);
}

namespace {

// Stands for an image's place in the sanitized HTML: the sanitizer writes
// only allow-listed tags, so this text cannot come from the content.
const QString imageMark = u"<tv-image>"_s;

// Made-up address of the loading arc. showLoading writes it into the page and loadResource
// recognises it by this text, so the arc needs no entry in m_images.
const QString loadingName = u"tv-loading:"_s;

} // namespace

// Runs on a worker thread, so it is static and works on its arguments alone, without touching the
// widget.
HtmlDocumentView::Prepared HtmlDocumentView::prepare(const QString &content, std::optional<PanelContentKind> kind)
{
    tv::richtext::HtmlSanitizeOptions options;
    // The input is cut before the Markdown conversion, so the converter's work is bounded as well
    // as the sanitizer's.
    QString html = content.left(options.maxInputLength);
    if (kind)
        html = tv::richtext::panelContentToHtml(
            html, *kind == PanelContentKind::article ? tv::richtext::looksLikeMarkdownArticle : tv::richtext::looksLikeMarkdown);
    Prepared out;
    // The callback notes source and alternative text and leaves a mark in the output. Splitting at
    // the marks then gives one part more than there are images: two images give three parts, and
    // parts[i] is followed by images[i]. render relies on this pairing.
    options.image = [&out](const tv::richtext::HtmlImage &image) {
        out.images.append({ image.src, image.alt });
        return imageMark;
    };
    out.parts = tv::richtext::sanitizePanelHtml(html, options).split(imageMark);
    return out;
}

void HtmlDocumentView::start(const QString &content, std::optional<PanelContentKind> kind, const QString &styleSheet)
{
    m_styleSheet = styleSheet;
    // With the old entries gone, settle ignores late answers for addresses that the new document
    // does not use.
    m_images.clear();
    m_prepared = {};
    // The finished handler keeps its own copy of this number. Setting A and then B on a fresh view
    // gives 1 and 2, so when A's worker ends, 1 no longer equals 2 and its result is dropped,
    // whichever worker ends first.
    const quint64 generation = ++m_generation;
    m_loading = true;
    showLoading();
    auto *watcher = new QFutureWatcher<Prepared>(this);
    connect(watcher, &QFutureWatcher<Prepared>::finished, this, [this, watcher, generation] {
        // Stands before the generation test so that the watcher of a superseded document is freed
        // too. The deletion waits for the event loop, so result() can still be read below.
        watcher->deleteLater();
        if (generation != m_generation)
            return; // a later document was set meanwhile
        m_prepared = watcher->result();
        m_loading = false;
        render();
        Q_EMIT documentShown();
    });
    // The future is set after the connection, so that the finished signal cannot be missed.
    // QtConcurrent::run keeps its own copies of the arguments, and the caller's strings need not
    // outlive this call.
    watcher->setFuture(QtConcurrent::run(&HtmlDocumentView::prepare, content, kind));
}

// The loading arc alone, while the worker prepares the document.
void HtmlDocumentView::showLoading()
{
    m_shown.clear();
    // QTextDocument applies its default style sheet while it parses HTML, so the sheet has to be
    // set before setHtml, here and in render.
    document()->setDefaultStyleSheet(m_styleSheet);
    setHtml(u"<p align=\"center\"><img src=\""_s + loadingName + u"\" width=\"24\" height=\"24\"></p>"_s);
}

int HtmlDocumentView::pendingImages() const
{
    return int(std::count_if(m_images.cbegin(), m_images.cend(), [](const Image &i) { return i.state == ImageState::loading; }));
}

QString HtmlDocumentView::imageHtml(const QString &src, const QString &alt)
{
    if (src.isEmpty())
        return {}; // no picture and no space
    const QUrl url(src);
    // The address is the key: a picture used twice in a document is requested once and both places
    // share its state. A second render finds the entries present and requests nothing again.
    if (!m_images.contains(url)) {
        Image entry;
        // Only web images are fetched; anything else (a local path, another
        // scheme, a relative address) fails at once.
        if (!tv::state::isWebLink(url))
            entry.state = ImageState::failed;
        // The entry goes in before the request because settle drops an answer whose address it
        // cannot find.
        m_images.insert(url, entry);
        if (entry.state == ImageState::loading)
            request(url);
    }
    const Image &image = m_images[url];
    const KitPalette &pal = KitTheme::instance().palette();
    // Inline forms only (the sanitizer's bounds hold for what is put in):
    // a failure is one span of text on the error colours, an image one <img>.
    if (image.state == ImageState::failed) {
        return u"<span style=\"background-color: "_s + pal.errorContainer.name() + u"; color: "_s + pal.onErrorContainer.name()
            + u";\">&nbsp;<span style=\"font-family: 'Material Icons'; color: "_s + pal.error.name() + u";\">"_s
            + KitTheme::iconText(icons::error) + u"</span>&nbsp;&nbsp;"_s + imageFailureText(alt).toHtmlEscaped()
            + u"&nbsp;</span>"_s;
    }
    QSize shown(placeholderSide, placeholderSide);
    if (image.state == ImageState::loaded) {
        // Drawn at its decoded size in logical pixels, scaled down to the
        // width when the view is narrower now.
        const double dpr = std::max(1.0, devicePixelRatioF());
        // A picture of 1600 by 1000 pixels at a device ratio of 2 is 800 by 500 logical pixels. In
        // a viewport 648 wide the limit is 640, so it is shown at 640 by 400. The floor of 40
        // keeps the limit positive in a very narrow view, and the floors of 1 below keep thin
        // pictures from vanishing.
        QSizeF size = QSizeF(image.image.size()) / dpr;
        const int maxWidth = std::max(40, viewport()->width() - 8);
        if (size.width() > maxWidth)
            size = size * (maxWidth / size.width());
        shown = QSize(std::max(1, int(size.width())), std::max(1, int(size.height())));
    }
    return u"<img src=\""_s + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\" width=\""_s + QString::number(shown.width())
        + u"\" height=\""_s + QString::number(shown.height()) + u"\"/>"_s;
}

void HtmlDocumentView::request(const QUrl &url)
{
    const double dpr = std::max(1.0, devicePixelRatioF());
    // A viewport 500 wide at a ratio of 1.5 asks for 750 pixels. The floor of 320 keeps pictures
    // usable when the view is still very narrow, for instance before its first layout.
    const int width = int(std::ceil(std::max(320, viewport()->width()) * dpr));
    NetworkImageLoader::instance().load(url.toString(), QSize(width, 0), this,
                                        [this, url](const QImage &image) { settle(url, image); });
}

void HtmlDocumentView::settle(const QUrl &url, const QImage &image)
{
    const auto it = m_images.find(url);
    // An answer counts only while its entry is still loading, so a repeated one changes nothing.
    if (it == m_images.end() || it->state != ImageState::loading)
        return;
    // A null image is the sign of a failed fetch; render then shows the failure text in its place.
    it->state = image.isNull() ? ImageState::failed : ImageState::loaded;
    it->image = image;
    // With three images pending, the first two answers are only stored. The third brings the count
    // to zero and causes the one new render, which spares a full layout for each picture.
    if (pendingImages() > 0)
        return;
    // Once for all of them.
    render();
    Q_EMIT imagesSettled();
}

void HtmlDocumentView::render()
{
    // While the worker runs, m_prepared is empty and rendering would replace the loading arc with
    // a blank page.
    if (m_loading)
        return;
    // setHtml replaces the document and loses the reading position, so the value is saved here and
    // put back at the end. The scroll bar clamps it if the new document is shorter.
    const int scroll = verticalScrollBar()->value();
    document()->setDefaultStyleSheet(m_styleSheet);
    QString html;
    for (qsizetype i = 0; i < m_prepared.parts.size(); ++i) {
        html += m_prepared.parts[i];
        // The last part has no image after it.
        if (i < m_prepared.images.size())
            html += imageHtml(m_prepared.images[i].first, m_prepared.images[i].second);
    }
    m_shown = html;
    ++m_renders;
    setHtml(m_shown);
    verticalScrollBar()->setValue(scroll);
}

QVariant HtmlDocumentView::loadResource(int type, const QUrl &name)
{
    // Never the toolkit's own loading (local files, style sheets): images we
    // fetched, a placeholder while they come, nothing for anything else.
    if (type == QTextDocument::ImageResource) {
        const auto it = m_images.constFind(name);
        const bool loadingArc = name.toString() == loadingName;
        if (loadingArc || it != m_images.constEnd()) {
            if (loadingArc || it->state == ImageState::loading) {
                // The arc is drawn at the first need and then shared by the loading page and the
                // pending images.
                if (m_placeholder.isNull())
                    m_placeholder = placeholderImage(KitTheme::instance().palette().primary);
                return m_placeholder;
            }
            if (it->state == ImageState::loaded)
                return it->image;
        }
        // A failed or unknown image gets one transparent pixel, so the toolkit receives a valid
        // picture and not a null one.
        return emptyImage();
    }
    return QString();
}

// ---- HtmlView

QString HtmlView::normalise(const QString &content)
{
    return tv::richtext::panelContentToHtml(content, tv::richtext::looksLikeMarkdown);
}

QSize HtmlView::frameFor(const QSize &window)
{
    // A window of 1200 by 900 gives 800 by 720: 80 per cent of the width would be 960, but the cap
    // applies. The height has no cap of its own.
    return { std::min(int(window.width() * 0.8), 800), int(window.height() * 0.8) };
}

HtmlView::HtmlView(const QString &title, const QString &content, QWidget *parent)
    : QWidget(parent)
    , m_document(new HtmlDocumentView)
{
    setObjectName(u"HtmlView"_s);
    useSurfaceTextColors(this);
    const KitPalette &pal = KitTheme::instance().palette();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 20, 24, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(KitTheme::iconText(icons::notifications));
    icon->setFont(KitTheme::iconFont(24));
    useKitColor(icon, QPalette::WindowText, &KitPalette::primary);
    row->addWidget(icon);
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText); // the panel's text
    titleLabel->setObjectName(u"htmlTitle"_s);
    useTextStyle(titleLabel, TextStyle::titleLarge, [](QFont &f) { f.setWeight(QFont::Bold); });
    titleLabel->setWordWrap(true);
    row->addWidget(titleLabel, 1);
    layout->addWidget(header);
    m_header = header;
    layout->addSpacing(12);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    useKitColor(divider, QPalette::Window, &KitPalette::outlineVariant);
    layout->addWidget(divider);
    // The bottom padding includes 60 pixels for the close button that floats over the document.
    // sizeHint repeats these four numbers, so a change here must be made there too.
    m_document->setPadding(24, 8, 24, 24 + 60);
    layout->addWidget(m_document, 1);
    m_document->setDocumentContent(content, PanelContentKind::notice, noticeHtmlStyles(pal, KitTheme::instance().textScale()));
    // Loaded images make the document taller: the dialog grows with it.
    connect(m_document, &QTextEdit::textChanged, this, [this] { updateGeometry(); });

    // The button is a child of the dialog but not in its layout; resizeEvent places it.
    auto *close = new KitButton(icons::close, this);
    close->setObjectName(u"htmlClose"_s);
    close->setGlyphSize(20);
    close->setColors(pal.surface, withAlpha(pal.onSurface, 179));
    connect(close, &KitButton::clicked, this, [this] { Route::closeFrom(this, std::nullopt); });
    m_close = close;
}

QSize HtmlView::sizeHint() const
{
    const QWidget *win = window();
    // Before the dialog sits in another window, window() returns the dialog itself, and its own
    // size must not feed back into the hint. A window of 1000 by 800 is assumed instead.
    const QSize frame = frameFor(win && win != this ? win->size() : QSize(1000, 800));
    // The document's height at the width it gets in this frame (not at the
    // width it was last laid out at), so a short notice needs no scroll bar.
    const int frameWidth = m_document->frameWidth();
    // Measuring changes the text width, so it is done on a clone to leave the layout on screen
    // alone. The unique_ptr frees the clone on return.
    std::unique_ptr<QTextDocument> measured(m_document->document()->clone());
    // Takes off the left and right padding: a frame 800 wide leaves 752 for the text when the
    // frame border is 0.
    measured->setTextWidth(std::max(0, frame.width() - 24 - 24 - 2 * frameWidth));
    const int docHeight = int(std::ceil(measured->size().height())) + 8 + 24 + 60 + 2 * frameWidth;
    const int headerHeight
        = m_header->hasHeightForWidth() ? m_header->heightForWidth(frame.width()) : m_header->sizeHint().height();
    // The 12 and 1 are the gap and the divider under the header. A header of 60 and a padded
    // document of 392 ask for 465, unless the frame's height is less.
    return { frame.width(), std::min(frame.height(), headerHeight + 12 + 1 + docHeight) };
}

void HtmlView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize s = m_close->sizeHint();
    // Keeps the button 16 pixels from the right and bottom edges. It overlaps the document, so it
    // is raised above it.
    m_close->setGeometry(width() - 16 - s.width(), height() - 16 - s.height(), s.width(), s.height());
    m_close->raise();
}

void HtmlView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, KitTheme::instance().palette().surface);
}

} // namespace tv::widgets

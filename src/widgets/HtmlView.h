#pragma once

// The document dialog for a titled notice whose body is HTML, Markdown or
// plain text. The body is normalised to HTML (panelContentToHtml with the
// notice test), shown in a QTextBrowser under the kit's per-tag style sheet,
// the HTML passes through the panel HTML sanitizer, images are fetched
// through the kit's image loader (a failure box with the alt text when that
// fails), links go to the program's URL launcher, and nothing runs scripts or
// reads a local file.

#include "widgets/AppDialog.h"
#include "widgets/KitTheme.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace tv::widgets {

// Opens a tapped link through the program's one URL launcher (state/Links:
// web links only); nothing for an empty one. A link within the document
// ("#name") is not handed out.
void openLinkExternally(const QString &link);

// The per-tag style sheets of the document views, as CSS for QTextDocument.
QString noticeHtmlStyles(const KitPalette &palette, double textScale = 1.0);
QString articleHtmlStyles(const KitPalette &palette, double textScale = 1.0);

// The failure text of an image.
QString imageFailureText(const QString &alt);

// The rendered document: panel HTML passed through the sanitizer, under a
// style sheet. No resource is read but web images, which come through the
// kit's image loader (the program's HTTP client, redirects over http(s) only,
// a size limit, decoding on a worker, a time-out); until they have all
// settled they show as small placeholders, and then the document is drawn
// once more. Links go to the program's URL launcher.
class HtmlDocumentView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit HtmlDocumentView(QWidget *parent = nullptr);

    void setDocumentHtml(const QString &html, const QString &styleSheet);
    // The HTML as shown (images resolved to loading, loaded or failure forms).
    QString shownHtml() const { return m_shown; }
    int pendingImages() const;
    // How often the document was built (for tests).
    int renders() const { return m_renders; }
    void setPadding(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }

Q_SIGNALS:
    void imagesSettled();

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    enum class ImageState { loading, loaded, failed };
    struct Image
    {
        ImageState state = ImageState::loading;
        QImage image;
    };
    void render();
    void request(const QUrl &url);
    void settle(const QUrl &url, const QImage &image);
    QString imageHtml(const QString &src, const QString &alt);

    QString m_html;
    QString m_styleSheet;
    QString m_shown;
    QHash<QUrl, Image> m_images;
    QImage m_placeholder;
    int m_renders = 0;
};

class HtmlView : public QWidget
{
    Q_OBJECT
public:
    HtmlView(const QString &title, const QString &content, QWidget *parent = nullptr);
    HtmlDocumentView *document() const { return m_document; }
    // The content normalised to HTML.
    static QString normalise(const QString &content);
    // The dialog's width and maximum height in a window of `window` size.
    static QSize frameFor(const QSize &window);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    HtmlDocumentView *m_document;
    QWidget *m_header = nullptr;
    QWidget *m_close;
};

} // namespace tv::widgets

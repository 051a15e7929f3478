#pragma once

// The document dialog for a titled notice whose body is HTML, Markdown or
// plain text. The body is normalised to HTML (panelContentToHtml with the
// notice test) and passes through the panel HTML sanitizer on a worker, is
// shown in a QTextBrowser under the kit's per-tag style sheet, images are fetched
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
#include <optional>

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

// How panel content is told apart: the notice test or the article test
// (which one decides whether a text is Markdown).
enum class PanelContentKind { notice, article };

// The rendered document: panel HTML passed through the sanitizer, under a
// style sheet. The conversion and the sanitizer run on a worker (a body may
// be megabytes); meanwhile the view shows its loading arc. No resource is
// read but web images, which come through the kit's image loader (the
// program's HTTP client, redirects over http(s) only, a size limit, decoding
// on a worker, a time-out); until they have all settled they show as small
// placeholders, and then the document is drawn once more (the sanitized form
// is kept: only the images' places are filled again). Links go to the
// program's URL launcher.
class HtmlDocumentView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit HtmlDocumentView(QWidget *parent = nullptr);

    // Panel HTML, sanitized on a worker.
    void setDocumentHtml(const QString &html, const QString &styleSheet);
    // Panel content (HTML, Markdown or plain text), converted to HTML and
    // sanitized on a worker.
    void setDocumentContent(const QString &content, PanelContentKind kind, const QString &styleSheet);
    // Whether the worker is still preparing the last document set.
    bool isLoading() const { return m_loading; }
    // The HTML as shown (images resolved to loading, loaded or failure forms).
    QString shownHtml() const { return m_shown; }
    int pendingImages() const;
    // How often the document was built (for tests).
    int renders() const { return m_renders; }
    void setPadding(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }

    // The prepared document: the sanitized HTML around its images' places.
    struct Prepared
    {
        QStringList parts; // one more than images
        QList<QPair<QString, QString>> images; // src, alt
    };
    static Prepared prepare(const QString &content, std::optional<PanelContentKind> kind);

Q_SIGNALS:
    // The prepared document is shown (after each set, once its worker is done).
    void documentShown();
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
    void start(const QString &content, std::optional<PanelContentKind> kind, const QString &styleSheet);
    void showLoading();
    void render();
    void request(const QUrl &url);
    void settle(const QUrl &url, const QImage &image);
    QString imageHtml(const QString &src, const QString &alt);

    Prepared m_prepared;
    QString m_styleSheet;
    bool m_loading = false;
    quint64 m_generation = 0;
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
    // The content normalised to HTML (the notice test).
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

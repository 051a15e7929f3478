#pragma once

// The document dialog for a titled notice whose body is HTML, Markdown or
// plain text. The body is normalised to HTML (panelContentToHtml with the
// notice test), shown in a QTextBrowser under the kit's per-tag style sheet,
// images are fetched through the application's HTTP client (a failure box
// with the alt text when that fails), links go to the URL launcher, and
// nothing runs scripts.

#include "widgets/AppDialog.h"
#include "widgets/KitTheme.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace tv::core {
class HttpClient;
}

namespace tv::widgets {

// Where links are opened: the desktop's handler for the URL's scheme. Tests
// put a recorder in place.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool canLaunch(const QUrl &url) = 0;
    virtual bool launch(const QUrl &url) = 0;

    static UrlLauncher &instance();
    // Replaces the process launcher (none restores the desktop one).
    static void setInstance(UrlLauncher *launcher);
};

class RecordingUrlLauncher final : public UrlLauncher
{
public:
    bool canLaunch(const QUrl &) override { return canOpen; }
    bool launch(const QUrl &url) override
    {
        launched.append(url);
        return canOpen;
    }
    bool canOpen = true;
    QList<QUrl> launched;
};

// Opens a tapped link in an external application; nothing for an empty one.
void openLinkExternally(const QString &link);

// The per-tag style sheets of the document views, as CSS for QTextDocument.
QString noticeHtmlStyles(const KitPalette &palette, double textScale = 1.0);
QString articleHtmlStyles(const KitPalette &palette, double textScale = 1.0);

// The failure text of an image.
QString imageFailureText(const QString &alt);

// The rendered document: HTML under a style sheet, with images loaded through
// the HTTP client.
class HtmlDocumentView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit HtmlDocumentView(tv::core::HttpClient *http = nullptr, QWidget *parent = nullptr);

    void setDocumentHtml(const QString &html, const QString &styleSheet);
    // The HTML as shown (images resolved to loading, loaded or failure forms).
    QString shownHtml() const { return m_shown; }
    int pendingImages() const;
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
    void fetch(const QUrl &url);
    QString resolveImages(const QString &html);

    tv::core::HttpClient *m_http;
    QString m_html;
    QString m_styleSheet;
    QString m_shown;
    QHash<QUrl, Image> m_images;
};

class HtmlView : public QWidget
{
    Q_OBJECT
public:
    HtmlView(const QString &title, const QString &content, tv::core::HttpClient *http = nullptr, QWidget *parent = nullptr);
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
    QWidget *m_close;
};

} // namespace tv::widgets

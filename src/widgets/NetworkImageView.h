#pragma once

// Pictures from the network: NetworkImageView shows the image of a URL in a
// box of a given size, with a placeholder while it loads and when it cannot be
// had. NetworkImageLoader fetches through the application's image fetch and keeps
// what it fetched in a folder of the cache directory; reading, decoding and
// writing those files happen on worker threads, so the GUI thread never waits
// for the disk or a decoder. A fetch follows http(s) redirects only, stops
// reading at maxBytes and ends at a time-out; the folder is kept below a total
// size, the oldest files going first.

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace tv::widgets {

// How an image fills its box.
enum class ImageFit {
    contain, // whole image, as large as fits
    cover, // fills the box, the overflow cut off
    fill, // stretched to the box
    fitWidth, // the box's width, the height following
    fitHeight, // the box's height, the width following
    none, // natural size, centred
    scaleDown, // contain, but never larger than the natural size
};

// Where `fit` puts an image of `image` size inside `box`.
QRectF fittedRect(QSizeF image, const QRectF &box, ImageFit fit);

// How pictures are fetched: the bytes at `url`, reading stopped past
// `maxBytes`, the whole fetch (redirects over http(s) only) ended after
// `timeoutMs`; it throws on any failure. The application sets one over its
// HTTP client (core::bytesFetchOver), so its proxy and headers apply; the kit
// knows no HTTP client of its own, and without a fetch every picture fails.
using ImageFetch = std::function<QCoro::Task<QByteArray>(QString url, qint64 maxBytes, int timeoutMs)>;
void setImageFetch(ImageFetch fetch);

class NetworkImageLoader : public QObject
{
    Q_OBJECT
public:
    // A cached file older than this is fetched again (the old one serves
    // while the fetch fails).
    static constexpr qint64 maxAgeSeconds = 7 * 24 * 3600;
    // Larger answers are not pictures we show.
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;
    // Decoded images are bounded to this many pixels a side.
    static constexpr int maxDecodeSide = 4096;
    // The folder is kept below this many bytes, the oldest files going first.
    static constexpr qint64 defaultCacheLimitBytes = 100 * 1024 * 1024;
    // A fetch, redirects included, ends after this long.
    static constexpr int defaultFetchTimeoutMs = 20000;

    // The shared loader: "images" in the application cache directory.
    static NetworkImageLoader &instance();
    // A test's loader in place of the shared one (null: the shared one again).
    static void setInstanceForTest(NetworkImageLoader *loader);

    explicit NetworkImageLoader(const QString &directory, QObject *parent = nullptr);
    ~NetworkImageLoader() override;

    QString directory() const { return m_directory; }
    // The cache file of `url`.
    QString cacheFileOf(const QString &url) const;

    // Calls `done` on the GUI thread with the image decoded to at most
    // `decodeSize` (keeping its aspect; an empty size: natural size), or a
    // null image when it cannot be had, unless `receiver` has gone by then.
    // Only http and https addresses are fetched.
    void load(const QString &url, QSize decodeSize, const QObject *receiver, std::function<void(const QImage &)> done);

    // Fetches that went to the network (for tests).
    int networkFetches() const { return m_networkFetches; }
    void setCacheLimitBytes(qint64 bytes) { m_cacheLimitBytes = bytes; }
    void setFetchTimeoutMs(int ms) { m_fetchTimeoutMs = ms; }

private:
    QCoro::Task<> fetch(QString url, QSize decodeSize, QPointer<const QObject> receiver, std::function<void(const QImage &)> done,
                        bool haveStale);

    QString m_directory;
    int m_networkFetches = 0;
    qint64 m_cacheLimitBytes = defaultCacheLimitBytes;
    int m_fetchTimeoutMs = defaultFetchTimeoutMs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class NetworkImageView : public QWidget
{
    Q_OBJECT
public:
    enum class Status { empty, loading, loaded, failed };

    // `width` and `height` in pixels; 0 leaves that side to the layout.
    NetworkImageView(const QString &url, double width, double height, ImageFit fit = ImageFit::cover, QWidget *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    ImageFit fit() const { return m_fit; }
    void setFit(ImageFit fit);
    // Rounds the corners of what is drawn.
    void setCornerRadius(double radius);

    Status status() const { return m_status; }
    const QImage &image() const { return m_image; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void statusChanged(tv::widgets::NetworkImageView::Status status);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void setStatus(Status status);
    QSize decodeSize() const;

    QString m_url;
    double m_width;
    double m_height;
    ImageFit m_fit;
    double m_radius = 0;
    Status m_status = Status::empty;
    QImage m_image;
    int m_generation = 0;
};

} // namespace tv::widgets

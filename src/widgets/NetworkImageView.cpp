/*
 * Shows pictures from web addresses, trying a disk cache before the network. A view's start()
 * calls the loader, whose load() reads and decodes the cached file on a pool thread, returns to
 * the GUI thread, delivers what it found and calls fetch() when the file is missing, undecodable
 * or too old. fetch() awaits the bytes, then a pool thread decodes and stores them. Answers can
 * arrive late, so a shared flag guards the loader, a QPointer the receiver and a generation number
 * the view's current request. A null image means failure at each stage.
 */
#include "widgets/NetworkImageView.h"

#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "widgets/KitTheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>
#include <cmath>

namespace tv::widgets {

namespace {

// While this is empty, fetch() throws inside its own try block and ends like a failed download;
// cached files still show.
ImageFetch g_fetch;
// Not owned. While set, it takes the place of the shared loader in instance().
NetworkImageLoader *g_testLoader = nullptr;

// Removes the oldest files of `dir` until the rest fit in `limit` bytes.
// One trim at a time: two workers may finish writing together.
void trimCache(const QString &dir, qint64 limit)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    if (total <= limit)
        return;
    // The modification time is the time of writing, and reading a cached file does not change it,
    // so the files go by age of download, not by last use.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    // With a limit of 100 and files of 40, 50 and 30 bytes, oldest first, the total of 120 drops
    // to 80 after one removal and the loop stops.
    for (const QFileInfo &f : files) {
        if (total <= limit)
            break;
        // A file that cannot be removed stays in the total, so the loop goes on to the next
        // oldest. The size is still known after the removal because QFileInfo keeps what the first
        // loop read.
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The decoder's target: no larger than needed to cover `want` (a side of 0
// does not count), never larger than the image itself or maxDecodeSide.
QImage decode(QIODevice &device, QSize want)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // Read from the image header where the format allows it, so a large picture can be scaled down
    // without first being decoded in full.
    const QSize natural = reader.size();
    if (natural.isValid() && !natural.isEmpty()) {
        // The larger ratio wins, so that both wanted sides are covered: 4000 x 3000 for 400 x 400
        // gives 0.1 and 0.133, hence 533 x 400.
        double scale = 0;
        if (want.width() > 0)
            scale = std::max(scale, double(want.width()) / natural.width());
        if (want.height() > 0)
            scale = std::max(scale, double(want.height()) / natural.height());
        // Zero means that neither side was asked for, and above 1 would enlarge; both fall back to
        // the natural size.
        if (scale <= 0 || scale > 1)
            scale = 1;
        const int side = NetworkImageLoader::maxDecodeSide;
        // The cap comes last and so overrides the wanted size: 10000 x 500 with no wanted side is
        // scaled by 0.4096 to 4096 x 205.
        scale = std::min({ scale, double(side) / natural.width(), double(side) / natural.height() });
        // A very thin image could round to nothing: a side of 1 scaled by 0.4096 rounds to 0 and
        // is raised to 1.
        const QSize target(std::max(1, int(std::lround(natural.width() * scale))),
                           std::max(1, int(std::lround(natural.height() * scale))));
        if (target != natural)
            reader.setScaledSize(target);
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// Runs `work` on a worker thread, then `then` with its result on the GUI thread.
template<typename Result> void offThread(std::function<Result()> work, std::function<void(Result)> then)
{
    QThreadPool::globalInstance()->start([work = std::move(work), then = std::move(then)]() mutable {
        Result result = work();
        // The application object is the context, so the call is queued to its thread and is not
        // cancelled when a loader or view goes away. `then` must therefore check its own
        // lifetimes.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); }, Qt::QueuedConnection);
    });
}

struct CachedRead
{
    QImage image;
    // Counts only together with a non-null image: a recent file that does not decode has fresh set
    // and is still fetched again.
    bool fresh = false;
};

} // namespace

// The result is centred on the box and may reach beyond it, the painter's clip cutting the rest. A
// 200 x 100 image in a 100 x 100 box gets 100 x 50 at (0, 25) with contain, and 200 x 100 at (-50,
// 0) with cover.
QRectF fittedRect(QSizeF image, const QRectF &box, ImageFit fit)
{
    // An empty image would make the ratios below divide by zero.
    if (image.isEmpty() || box.isEmpty())
        return box;
    const double sx = box.width() / image.width();
    const double sy = box.height() / image.height();
    double s = 1;
    switch (fit) {
    case ImageFit::fill:
        return box;
    case ImageFit::contain:
        s = std::min(sx, sy);
        break;
    case ImageFit::cover:
        s = std::max(sx, sy);
        break;
    case ImageFit::fitWidth:
        s = sx;
        break;
    case ImageFit::fitHeight:
        s = sy;
        break;
    case ImageFit::none:
        s = 1;
        break;
    case ImageFit::scaleDown:
        s = std::min({ 1.0, sx, sy });
        break;
    }
    const QSizeF size = image * s;
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height());
}

// A fetch already under way keeps the function it copied; the new one serves from the next fetch
// on.
void setImageFetch(ImageFetch fetch)
{
    g_fetch = std::move(fetch);
}

// ---- loader -----------------------------------------------------------------------

NetworkImageLoader &NetworkImageLoader::instance()
{
    // Tested before the static below, so the shared loader is not created while a test loader is
    // set.
    if (g_testLoader)
        return *g_testLoader;
    // Created on the first call and not deleted at exit. A QObject belongs to the thread that
    // creates it, so the first call has to come from the GUI thread for queued answers to arrive
    // there.
    static NetworkImageLoader *shared = [] {
        QString dir;
        try {
            dir = AppPaths::instance().getCacheDirPath() + QStringLiteral("/images");
        } catch (const std::exception &e) {
            // No cache folder: pictures still load, they are just not kept.
            AppLogger::instance().log(QStringLiteral("Image cache unavailable: ") + QString::fromUtf8(e.what()));
        }
        // With an empty directory cacheFileOf() returns an empty name, which turns off both the
        // cache read and the write.
        return new NetworkImageLoader(dir);
    }();
    return *shared;
}

// Takes no ownership: pass null again before the test's loader is destroyed, or instance() would
// return a dangling reference.
void NetworkImageLoader::setInstanceForTest(NetworkImageLoader *loader)
{
    g_testLoader = loader;
}

NetworkImageLoader::NetworkImageLoader(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
{
}

// Pending callbacks and suspended fetches hold their own share of this flag, so they can still
// read it after the loader has gone and stop before touching a member.
NetworkImageLoader::~NetworkImageLoader()
{
    *m_alive = false;
}

QString NetworkImageLoader::cacheFileOf(const QString &url) const
{
    if (m_directory.isEmpty())
        return {};
    // The hash gives a fixed 64-character name without the slashes or question marks of an
    // address. The decode size is not part of it: the file holds the original bytes and serves
    // each size.
    const QByteArray key = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_directory + QLatin1Char('/') + QString::fromLatin1(key);
}

// `done` runs at most once per call and not before load() has returned, even for a refused
// address. A null `receiver` counts as one that has gone, so `done` is then not called at all.
void NetworkImageLoader::load(const QString &url, QSize decodeSize, const QObject *receiver,
                              std::function<void(const QImage &)> done)
{
    QPointer<const QObject> guard(receiver);
    auto deliver = [guard, done](const QImage &image) {
        if (guard)
            done(image);
    };
    if (!isWebAddress(url)) {
        QMetaObject::invokeMethod(
            this, [deliver] { deliver(QImage()); }, Qt::QueuedConnection);
        return;
    }
    const QString file = cacheFileOf(url);
    // Runs on a pool thread, so it captures copies and no loader member.
    std::function<CachedRead()> read = [file, decodeSize] {
        CachedRead out;
        if (file.isEmpty())
            return out;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QDateTime written = QFileInfo(f).lastModified();
        // A file turns stale at an age of exactly 604800 seconds; one dated in the future gives a
        // negative age and counts as fresh.
        out.fresh = written.secsTo(QDateTime::currentDateTime()) < maxAgeSeconds;
        out.image = decode(f, decodeSize);
        return out;
    };
    // `this` is a bare pointer here, so the flag has to be tested before any member is used.
    std::function<void(CachedRead)> then = [this, alive = m_alive, url, decodeSize, guard, deliver](CachedRead cached) {
        if (!*alive)
            return;
        if (!cached.image.isNull())
            deliver(cached.image);
        // A fresh picture ends the request here. A missing or undecodable one waits for the
        // network, and a stale one has been delivered already, so its fetch gets an empty callback
        // to avoid a second answer.
        if (cached.image.isNull() || !cached.fresh) {
            // A stale picture shows now; the fetch only renews the file.
            std::function<void(const QImage &)> after
                = cached.image.isNull() ? std::function<void(const QImage &)>(deliver) : [](const QImage &) {};
            // The returned task is not awaited; the coroutine runs on by itself.
            fetch(url, decodeSize, guard, after, !cached.image.isNull());
        }
    };
    offThread(std::move(read), std::move(then));
}

// Takes its arguments by value because the coroutine outlives the call that started it. Failures
// of the fetch are caught inside, as no caller waits for them.
QCoro::Task<> NetworkImageLoader::fetch(QString url, QSize decodeSize, QPointer<const QObject> receiver,
                                        std::function<void(const QImage &)> done, bool haveStale)
{
    // Copied into the coroutine frame, since the loader may be destroyed while the fetch is
    // awaited.
    const std::shared_ptr<bool> alive = m_alive;
    ++m_networkFetches;
    QByteArray bytes;
    try {
        if (!g_fetch)
            throw std::runtime_error("no image fetch set");
        const ImageFetch fetch = g_fetch; // the frame keeps its own copy
        bytes = co_await fetch(url, maxBytes, m_fetchTimeoutMs);
    } catch (const std::exception &e) {
        // Quiet when an old picture is already showing: the stale file stays, and the next load
        // tries again.
        if (*alive && !haveStale)
            AppLogger::instance().log(QStringLiteral("Image not loaded: ") + QString::fromUtf8(e.what()));
    }
    // Must come before the member reads below, which would otherwise go through a destroyed
    // loader.
    if (!*alive)
        co_return;
    // Empty bytes stand for a failed fetch as well as an empty answer. The size is checked here
    // too, whatever the fetch did: 16777216 bytes pass, one more does not.
    if (bytes.isEmpty() || bytes.size() > maxBytes) {
        if (receiver)
            done(QImage());
        co_return;
    }
    // The members are copied before the work leaves this thread, as the worker must not read them.
    const QString file = cacheFileOf(url);
    const QString dir = m_directory;
    const qint64 cacheLimit = m_cacheLimitBytes;
    std::function<QImage()> work = [bytes, file, dir, decodeSize, cacheLimit] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImage image = decode(buffer, decodeSize);
        // Only what decodes is kept.
        if (!image.isNull() && !file.isEmpty() && QDir().mkpath(dir)) {
            // QSaveFile writes to a temporary file and replaces the target on commit, so a reader
            // sees the old picture or the whole new one, not half a file.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
                trimCache(dir, cacheLimit);
        }
        // Returned even when it could not be stored; the cache is not a condition for showing it.
        return image;
    };
    // Uses nothing of the loader and so needs no alive test, but the receiver may have gone while
    // the worker ran.
    std::function<void(QImage)> then = [receiver, done](QImage image) {
        if (receiver)
            done(image);
    };
    offThread(std::move(work), std::move(then));
}

// ---- view ----------------------------------------------------------------------------

NetworkImageView::NetworkImageView(const QString &url, double width, double height, ImageFit fit, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_width(width)
    , m_height(height)
    , m_fit(fit)
{
    if (width > 0)
        setFixedWidth(int(std::lround(width)));
    if (height > 0)
        setFixedHeight(int(std::lround(height)));
    setSizePolicy(width > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  height > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    // Signals sent from here come before anyone can connect, so a new owner reads status() for the
    // starting state; the loader's answer is queued and follows later.
    start();
}

void NetworkImageView::setUrl(const QString &url)
{
    // Setting the same address again does nothing, so it does not retry a failed picture.
    if (url == m_url)
        return;
    m_url = url;
    start();
}

// Repainting is enough: the decode size does not depend on the fit.
void NetworkImageView::setFit(ImageFit fit)
{
    m_fit = fit;
    update();
}

void NetworkImageView::setCornerRadius(double radius)
{
    m_radius = radius;
    update();
}

QSize NetworkImageView::sizeHint() const
{
    // Pixels are turned into layout units, and a fixed side replaces its own value only: an 800 x
    // 600 image at ratio 2 hints 400 x 300, or 200 x 300 with a fixed width of 200.
    const double ratio = m_image.isNull() ? 1 : m_image.devicePixelRatio();
    const QSize natural = m_image.isNull() ? QSize(160, 90) : (QSizeF(m_image.size()) / ratio).toSize();
    return QSize(m_width > 0 ? int(std::lround(m_width)) : natural.width(),
                 m_height > 0 ? int(std::lround(m_height)) : natural.height());
}

QSize NetworkImageView::decodeSize() const
{
    // Sharp on the screen it is drawn on; a side left to the layout is not a limit.
    const double dpr = devicePixelRatioF();
    // Rounded up so the picture is not a pixel short: 101 wide at ratio 1.5 asks for 152.
    return QSize(m_width > 0 ? int(std::ceil(m_width * dpr)) : 0, m_height > 0 ? int(std::ceil(m_height * dpr)) : 0);
}

void NetworkImageView::start()
{
    // Raised even when the address is empty, so an answer still on its way for the previous
    // address is dropped.
    const int generation = ++m_generation;
    m_image = QImage();
    if (m_url.isEmpty()) {
        setStatus(Status::empty);
        update();
        return;
    }
    setStatus(Status::loading);
    update();
    NetworkImageLoader::instance().load(m_url, decodeSize(), this, [this, generation](const QImage &image) {
        // After a change from one address to another, the first request carries 1 and the second
        // 2; an answer with 1 arriving late must not replace the newer picture.
        if (generation != m_generation)
            return;
        // Stored before setStatus(), so a slot on statusChanged already finds the new image().
        m_image = image;
        m_image.setDevicePixelRatio(devicePixelRatioF());
        setStatus(image.isNull() ? Status::failed : Status::loaded);
        // sizeHint() follows the image, so the layout has to ask again.
        updateGeometry();
        update();
    });
}

void NetworkImageView::setStatus(Status status)
{
    // No signal without a change: a new address set while loading does not announce loading twice.
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

// Only repaints; the picture is not decoded again for the new size.
void NetworkImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void NetworkImageView::paintEvent(QPaintEvent *)
{
    const auto &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    // Set before either branch, so the placeholder gets the same rounded corners as the picture.
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, m_radius, m_radius);
        p.setClipPath(clip);
    }
    if (m_status == Status::loaded) {
        const QSizeF natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
        p.drawImage(fittedRect(natural, box, m_fit), m_image);
        return;
    }
    // The placeholder: a quiet box with a picture glyph, broken after a failure.
    p.fillRect(box, pal.surfaceContainerHighest);
    const bool failed = m_status == Status::failed;
    QColor ink = failed ? pal.error : pal.onSurfaceVariant;
    ink.setAlphaF(failed ? 0.8 : 0.5);
    p.setPen(ink);
    // A third of the shorter side, within 12 to 48: a 160 x 90 box gets 30, a 300 x 300 box 48.
    const int glyphSize = std::clamp(int(std::min(box.width(), box.height()) / 3), 12, 48);
    p.setFont(KitTheme::iconFont(glyphSize));
    p.drawText(box, Qt::AlignCenter, KitTheme::iconText(failed ? icons::brokenImage : char32_t(0xE3F4))); // image
}

} // namespace tv::widgets

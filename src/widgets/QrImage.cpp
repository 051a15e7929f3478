/*
 * Encodes a text once into a grid of modules and paints that grid as filled squares, either into
 * an image or into a widget. qrImage and QrView share one painting helper, so both scale and
 * centre alike. The view encodes in its constructor, and a repaint or a change of options reuses
 * the stored grid.
 */
#include "widgets/QrImage.h"

#include <QPainter>
#include <qrcodegen/qrcodegen.hpp>

namespace tv::widgets {

QrModules qrModules(const QString &text)
{
    QrModules out;
    try {
        const QByteArray utf8 = text.toUtf8();
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        out.size = code.getSize();
        out.modules.reserve(out.size * out.size);
        for (int y = 0; y < out.size; ++y) {
            for (int x = 0; x < out.size; ++x)
                out.modules.append(code.getModule(x, y));
        }
    } catch (const std::exception &) {
        // qrcodegen::data_too_long: more than a version 40 symbol holds.
        return {};
    }
    return out;
}

namespace {

void paintModules(QPainter &p, const QrModules &m, const QRect &box, const QrImageOptions &o)
{
    p.fillRect(box, o.light);
    const int total = m.size + 2 * o.quietModules;
    // Whole-number division keeps the modules equally wide: 21 modules with a quiet zone of 2 make
    // 25, so a 210 px box gives unit 8, side 200 and 5 px left over on each edge.
    const int unit = std::min(box.width(), box.height()) / total;
    if (unit < 1)
        return;
    const int side = unit * total;
    const int x0 = box.x() + (box.width() - side) / 2 + unit * o.quietModules;
    const int y0 = box.y() + (box.height() - side) / 2 + unit * o.quietModules;
    for (int y = 0; y < m.size; ++y) {
        for (int x = 0; x < m.size; ++x) {
            if (m.at(x, y))
                p.fillRect(x0 + x * unit, y0 + y * unit, unit, unit, o.dark);
        }
    }
}

} // namespace

QImage qrImage(const QString &text, int sidePx, const QrImageOptions &options)
{
    const QrModules m = qrModules(text);
    // Same limit as unit < 1 in paintModules, tested first so the caller gets a null image instead
    // of a plain light square.
    if (m.size == 0 || sidePx < m.size + 2 * options.quietModules)
        return {};
    QImage image(sidePx, sidePx, QImage::Format_ARGB32);
    QPainter p(&image);
    paintModules(p, m, image.rect(), options);
    return image;
}

QrView::QrView(const QString &text, const QrImageOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_modules(qrModules(text))
    , m_options(options)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QrView::setOptions(const QrImageOptions &options)
{
    m_options = options;
    update();
}

void QrView::paintEvent(QPaintEvent *)
{
    if (!isValid())
        return;
    QPainter p(this);
    paintModules(p, m_modules, rect(), m_options);
}

} // namespace tv::widgets

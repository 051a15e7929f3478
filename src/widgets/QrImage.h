#pragma once

// QR codes as pictures: the symbol of a text drawn with square modules into a
// QImage of a given size, and a small view that shows one. Built on qrcodegen
// (only QrImage.cpp includes it).

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace tv::widgets {

struct QrImageOptions
{
    QColor dark = Qt::black; // the modules
    QColor light = Qt::white; // the background and the quiet zone
    int quietModules = 2; // the empty border, in modules
};

// The modules of `text` at medium error correction (row-major, true = dark),
// or an empty list with size 0 when the text does not fit any version.
struct QrModules
{
    int size = 0;
    QList<bool> modules;
    bool at(int x, int y) const { return modules.at(y * size + x); }
};
QrModules qrModules(const QString &text);

// The symbol drawn into a `sidePx` square (modules snapped to whole pixels and
// centred); a null image when the text cannot be encoded or the side is too
// small for one pixel per module.
QImage qrImage(const QString &text, int sidePx, const QrImageOptions &options = {});

// A square view of a QR code that redraws at its own size; paints nothing
// when the text cannot be encoded (`isValid` false).
class QrView : public QWidget
{
    Q_OBJECT
public:
    explicit QrView(const QString &text, const QrImageOptions &options = {}, QWidget *parent = nullptr);
    bool isValid() const { return m_modules.size > 0; }
    QString text() const { return m_text; }
    void setOptions(const QrImageOptions &options);
    QSize sizeHint() const override { return { 200, 200 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QrModules m_modules;
    QrImageOptions m_options;
};

} // namespace tv::widgets

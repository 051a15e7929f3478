#pragma once

// Secondary screens open as a full page, a side sheet sliding in from the
// right edge, or a bottom sheet, chosen by the window's width (mobile view).
// A builder is told the form it is shown in, so one page lays itself out for
// all three, most simply by wrapping its body in AdaptiveSheetScaffold.

#include "widgets/Navigator.h"

#include <QImage>
#include <functional>
#include <optional>

class QLabel;

namespace tv::widgets {

enum class SheetType { page, sideSheet, bottomSheet };
QString sheetTypeText(SheetType type); // "SheetType.page"

struct PageOrSideSheetOptions
{
    std::optional<double> width; // the side sheet's maximum width; 360 when none
    bool blur = false;
    bool forcePage = false;
};

struct SheetOptions
{
    bool fullHeight = false;
};

using SheetBuilder = std::function<QWidget *(SheetType type)>;

inline constexpr double defaultSideSheetWidth = 360;

class SideSheetRoute : public Route
{
    Q_OBJECT
public:
    static constexpr int enterMs = 300;
    static constexpr int exitMs = 200;
    static constexpr QRgb barrierColor = 0x8A000000;

    SideSheetRoute(QWidget *sheet, double maxWidth, const QImage &blurredBackground = {}, QWidget *parent = nullptr);
    QWidget *sheet() const { return m_sheet; }
    double maxWidth() const { return m_maxWidth; }
    bool blurred() const { return !m_background.isNull(); }
    const QImage &backgroundPicture() const { return m_background.picture(); }
    // The sheet's rectangle in a route of `size` at route progress t.
    static QRectF sheetRect(const QSizeF &size, double sheetWidth, double t);
    double sheetWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void progressChanged() override;

private:
    QWidget *m_sheet;
    double m_maxWidth;
    BlurredBackground m_background;
};

class BottomSheetRoute : public Route
{
    Q_OBJECT
public:
    BottomSheetRoute(QWidget *sheet, bool fullHeight, QWidget *parent = nullptr);
    QWidget *sheet() const { return m_sheet; }
    // The sheet's height in a route of `size` (at most 9/16 of it unless full height).
    int sheetHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void progressChanged() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_sheet;
    bool m_fullHeight;
    std::optional<double> m_dragStart;
    double m_drag = 0;
};

Route *showSideSheet(const std::function<QWidget *()> &builder, double maxWidth, const QWidget *context, bool blur,
                     bool useRootNavigator = false, RouteCallback done = {});
Route *showPageOrSideSheet(const QWidget *context, const SheetBuilder &builder, const PageOrSideSheetOptions &options = {},
                           RouteCallback done = {});
Route *showSheet(const QWidget *context, const SheetBuilder &builder, const SheetOptions &options = {}, RouteCallback done = {});
Route *openBottomSheet(const QWidget *context, const std::function<QWidget *()> &builder, bool fullHeight,
                       RouteCallback done = {});

// The frame of a page shown as a page, a side sheet or a bottom sheet.
class AdaptiveSheetScaffold : public QWidget
{
    Q_OBJECT
public:
    AdaptiveSheetScaffold(SheetType type, QWidget *body, const QString &title, QList<QWidget *> actions = {},
                          QWidget *parent = nullptr);
    SheetType type() const { return m_type; }
    // What the bar shows, for tests: "back", "close", "title-centred".
    bool hasBackButton() const { return m_back; }
    bool hasCloseButton() const { return m_close; }
    bool titleCentred() const { return m_centred; }
    // A new title (after a language change).
    void setTitle(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SheetType m_type;
    QLabel *m_title = nullptr;
    bool m_back = false;
    bool m_close = false;
    bool m_centred = false;
};

} // namespace tv::widgets

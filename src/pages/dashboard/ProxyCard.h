#pragma once

// One node of a group in the proxies grid, drawn by the grid itself (no
// widget per node): its name, its description or type, and the delay area
// that shows the last result, a spinner while testing, or a test button.
// Every cell of a grid has the same height, from the card type and the text
// metrics.

#include "base/Enums.h"
#include "widgets/KitTheme.h"
#include "widgets/TextMetrics.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace tv::pages::dashboard {

// What a cell shows; filled by the grid's model for the visible cells only.
struct ProxyCardData
{
    QString name;
    QString desc; // the type, or "Type(chosen)" for a member that is itself a group
    QString type;
    std::optional<int> delay; // as measured: none, 0 testing, below 0 failed
    bool selected = false; // the node the group uses
    bool fixed = false; // URLTest/Fallback: the node the user fixed the group to
    bool hovered = false;
};

// The cell height of a card type: base = 2 m + 10 + s + 4 + 1; expand
// base + l + 3, shrink base, min base - m.
double proxyCardHeight(ProxyCardType type, widgets::TextMetrics &metrics);

// The delay text and colour of a card: "Timeout" in red for failures, the
// measured milliseconds green below 600 and amber from 600; none while
// untested or testing.
QString proxyDelayText(int delay);
QColor proxyDelayColor(int delay);

// The delay area inside a card's rectangle (where a press tests again).
QRectF proxyDelayArea(const QRectF &card, ProxyCardType type, widgets::TextMetrics &metrics);

// Paints one card into `rect`. `spinnerPhase` (0..1) turns the spinner.
void paintProxyCard(QPainter &painter, const QRectF &rect, const ProxyCardData &data, ProxyCardType type,
                    widgets::TextMetrics &metrics, const widgets::KitPalette &palette, double spinnerPhase);

} // namespace tv::pages::dashboard

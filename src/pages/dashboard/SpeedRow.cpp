/*
 * Shows the download and upload figures of the latest traffic sample side by side, centred in the
 * row. The constructor builds the labels once and then subscribes to the traffic provider, and
 * each new sample list only replaces the two texts. Colours take a separate path: they are written
 * into style sheets and set again when the theme changes.
 */
#include "pages/dashboard/SpeedRow.h"

#include "base/Format.h"
#include "pages/dashboard/DashboardSupport.h"
#include "state/Providers.h"
#include "widgets/KitTheme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tv::pages {

using widgets::KitTheme;

namespace {
constexpr char32_t arrowDownward = 0xE5DB; // arrow_downward
constexpr char32_t arrowUpward = 0xE5D8; // arrow_upward
} // namespace

// Kept apart from the widget, so the two texts can be worked out from a sample list without
// building a row.
std::pair<QString, QString> speedRowTexts(const FixedList<core::Traffic> &samples)
{
    const core::Traffic last = lastTrafficOf(samples);
    return { formatTrafficShow(double(last.down)).text(), formatTrafficShow(double(last.up)).text() };
}

SpeedRow::SpeedRow(bool wide, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("speedRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_downIcon = new QLabel(KitTheme::iconText(arrowDownward), this);
    m_down = new QLabel(this);
    m_down->setObjectName(QStringLiteral("speedDown"));
    m_upIcon = new QLabel(KitTheme::iconText(arrowUpward), this);
    m_up = new QLabel(this);
    m_up->setObjectName(QStringLiteral("speedUp"));
    // An empty widget rather than layout spacing, because setWide() has to change its width later.
    m_gap = new QWidget(this);
    for (QLabel *icon : { m_downIcon, m_upIcon })
        icon->setFont(KitTheme::iconFont(18));
    for (QLabel *text : { m_down, m_up })
        widgets::useTextStyle(text, widgets::TextStyle::bodyMedium);
    // Equal stretches at both ends keep the figures centred as their texts grow and shrink.
    row->addStretch(1);
    row->addWidget(m_downIcon);
    row->addSpacing(6);
    row->addWidget(m_down);
    row->addWidget(m_gap);
    row->addWidget(m_upIcon);
    row->addSpacing(6);
    row->addWidget(m_up);
    row->addStretch(1);
    setWide(wide);
    applyColors();
    connect(&KitTheme::instance(), &KitTheme::changed, this, &SpeedRow::applyColors);
    // The immediate call runs show() inside this constructor, so the labels must exist before the
    // subscription; it also fills them without waiting for the next sample.
    dashboardContainer().listen(
        state::trafficsProvider, this,
        [this](const std::optional<FixedList<core::Traffic>> &, const FixedList<core::Traffic> &next) { show(next); },
        { .fireImmediately = true });
}

void SpeedRow::setWide(bool wide)
{
    m_gap->setFixedWidth(wide ? 20 : 16);
}

QString SpeedRow::downText() const
{
    return m_down->text();
}

QString SpeedRow::upText() const
{
    return m_up->text();
}

// This overload hides QWidget::show() on a SpeedRow, so making the row visible goes through
// setVisible() or a QWidget pointer.
void SpeedRow::show(const FixedList<core::Traffic> &samples)
{
    const auto [down, up] = speedRowTexts(samples);
    m_down->setText(down);
    m_up->setText(up);
}

void SpeedRow::applyColors()
{
    // The style sheets hold plain colour values, not references to the palette, which is why a
    // theme change must run this again.
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    m_downIcon->setStyleSheet(QStringLiteral("color: %1;").arg(pal.primary.name()));
    m_upIcon->setStyleSheet(QStringLiteral("color: %1;").arg(pal.error.name()));
    for (QLabel *text : { m_down, m_up })
        text->setStyleSheet(QStringLiteral("color: %1;").arg(pal.onSurface.name()));
}

} // namespace tv::pages

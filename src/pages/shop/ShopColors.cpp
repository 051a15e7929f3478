/*
 * Turns the colour roles of the panel's shop records into actual colours, so that those records
 * need not know the theme. The palette is read on each call, so a page has to ask again after a
 * theme change.
 */
#include "pages/shop/ShopColors.h"

#include "widgets/KitTheme.h"

namespace tv::pages::shop {

QColor shopColor(panel::ShopColor role)
{
    const auto &p = widgets::KitTheme::instance().palette();
    switch (role) {
    case panel::ShopColor::primary:
        return p.primary;
    case panel::ShopColor::tertiary:
        return p.tertiary;
    case panel::ShopColor::onSurface:
        return p.onSurface;
    case panel::ShopColor::onSurfaceVariant:
        return p.onSurfaceVariant;
    case panel::ShopColor::error:
        return p.error;
    case panel::ShopColor::primaryContainer:
        return p.primaryContainer;
    case panel::ShopColor::secondaryContainer:
        return p.secondaryContainer;
    case panel::ShopColor::tertiaryContainer:
        return p.tertiaryContainer;
    case panel::ShopColor::errorContainer:
        return p.errorContainer;
    case panel::ShopColor::surfaceContainerHighest:
        return p.surfaceContainerHighest;
    // Red and green are fixed values and stay the same in every theme.
    case panel::ShopColor::red:
        return QColor(0xD3, 0x2F, 0x2F);
    case panel::ShopColor::green:
        return QColor(0x2E, 0x7D, 0x32);
    }
    // Reached only by a value outside the cases above, which gets the primary colour.
    return p.primary;
}

} // namespace tv::pages::shop

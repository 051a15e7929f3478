#pragma once

// The colour of a shop colour role in the current scheme (the order and
// payment pages' status tables name roles, not colours).

#include "panel/ShopRecords.h"

#include <QColor>

namespace tv::pages::shop {

QColor shopColor(panel::ShopColor role);

} // namespace tv::pages::shop

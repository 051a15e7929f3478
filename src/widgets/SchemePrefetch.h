#pragma once

// Colour-box schemes computed ahead: the kit's schemes of seed colours
// (KitTheme::schemeFor) computed on a worker thread, so that a grid of colour
// boxes (the theme page) opens without computing them on the GUI thread. The
// kit's scheme factory must be pure computation for this.

#include <QColor>
#include <QList>
#include <functional>

namespace tv::widgets {

// The seed of a colour box that has none (it follows the system's accent).
QColor systemSchemeSeed();

// Computes the schemes of `seeds` at the brightness `dark` with the kit's
// current factory on a worker thread; KitTheme::schemeFor then serves them
// without computing. Results are dropped when the factory is set again
// meanwhile. `done` runs on the GUI thread once the worker has finished.
void prefetchSchemes(const QList<QColor> &seeds, bool dark, std::function<void()> done = {});

// A scheme computed ahead and not yet served (tests).
bool hasPrefetchedScheme(const QColor &seed, bool dark);

} // namespace tv::widgets

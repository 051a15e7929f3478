#pragma once

// Every widget of the kit in its states, as a list of named builders. The
// gallery window shows them; `widget-gallery --shot DIR` and the screenshot
// test render each one offscreen.

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace tv::gallery {

struct GalleryEntry
{
    QString name; // file-name safe: "card-plain-selected"
    QSize size; // the size the entry is shown and shot at
    // Builds the entry inside `host` (a Navigator of `size`); may open routes on it.
    std::function<void(QWidget *host)> build;
};

QList<GalleryEntry> galleryEntries();

// Renders every entry in light and dark into `dir` ("name-light.png", ...).
// Returns the number of pictures written, or -1 when the folder cannot be made.
int writeShots(const QString &dir);

} // namespace tv::gallery

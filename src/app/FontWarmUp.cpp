#include "app/FontWarmUp.h"

#include <QFontDatabase>
#include <QThreadPool>

namespace tv::app {

void warmUpFontDatabase()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // Any query fills the database first; the answer itself is not needed.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
}

} // namespace tv::app

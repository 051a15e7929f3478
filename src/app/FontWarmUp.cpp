#include "app/FontWarmUp.h"

#include "widgets/KitTheme.h"

#include <QFontDatabase>
#include <QThreadPool>
#include <future>
#include <memory>

namespace tv::app {

namespace {
// The warm-up's end; valid once it started.
std::shared_future<void> &warmUp()
{
    static std::shared_future<void> done;
    return done;
}
} // namespace

void warmUpFontDatabase()
{
    if (warmUp().valid())
        return;
    auto promise = std::make_shared<std::promise<void>>();
    warmUp() = promise->get_future().share();
    QThreadPool::globalInstance()->start([promise] {
        // Any query fills the database first; the answer itself is not needed.
        QFontDatabase::families();
        // The icon font joins it here as well. Adding an application font
        // empties the adding thread's font cache: on the GUI thread that
        // dropped the engines its first texts had loaded (the login form asks
        // for the icon font after its title and labels), and each face was
        // opened and set up a second time.
        widgets::KitTheme::hasIconFont();
        promise->set_value();
    });
}

void waitForFontWarmUp()
{
    if (warmUp().valid())
        warmUp().wait();
}

} // namespace tv::app

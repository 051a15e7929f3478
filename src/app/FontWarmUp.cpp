#include "app/FontWarmUp.h"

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
        promise->set_value();
    });
}

void waitForFontWarmUp()
{
    if (warmUp().valid())
        warmUp().wait();
}

} // namespace tv::app

/*
 * Puts the question of the core's rights before the switch to TUN, and gives tests an
 * implementation that counts calls and answers as told.
 */
#include "core/CorePrivileges.h"

#include "base/AppLogger.h"
#include "state/Providers.h"

namespace tv::core {

QCoro::Task<bool> RecordingCorePrivileges::hasCorePrivileges()
{
    ++hasCalls;
    co_return has;
}

QCoro::Task<AuthorizeCode> RecordingCorePrivileges::grantCorePrivileges()
{
    // Counts calls that find the rights present as well; hasCalls is untouched, because `has` is
    // read directly.
    ++grantCalls;
    if (has)
        co_return AuthorizeCode::none;
    // A grant is remembered, so the next call answers none, as with a real executable.
    if (grantAnswer == AuthorizeCode::success)
        has = true;
    co_return grantAnswer;
}

QCoro::Task<Result<bool>> enableTunWithPrivileges(bool wanted, state::ProviderContainer &container, CorePrivileges &privileges,
                                                  std::function<void()> restartCore)
{
    if (wanted && !container.read(state::realTunEnableProvider)) {
        const AuthorizeCode code = co_await privileges.grantCorePrivileges();
        if (code == AuthorizeCode::error) {
            AppLogger::instance().log(QStringLiteral("TUN stays off: ") + privileges.failureReason(), LogLevel::warning);
            wanted = false;
            // The stored flag follows: the TUN switches show what the core
            // really does, and turning TUN on again asks again.
            container.update(state::patchClashConfigProvider, [](config::ClashConfig c) {
                c.tun.enable = false;
                return c;
            });
        } else if (code == AuthorizeCode::success) {
            if (restartCore)
                restartCore();
            // realTunEnableProvider is still false here. When TUN is asked for again after the
            // restart, the grant answers none and the line below sets it.
            co_return Result<bool>::error(QString());
        }
    }
    container.set(state::realTunEnableProvider, wanted);
    co_return Result<bool>::success(wanted);
}

} // namespace tv::core

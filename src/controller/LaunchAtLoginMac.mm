#include "controller/LaunchAtLogin.h"

#import <ServiceManagement/ServiceManagement.h>

namespace tv::controller {

namespace {

// The application's own login item (macOS 13 and later).
class MacLaunchAtLogin final : public LaunchAtLogin
{
public:
    bool isEnabled() override
    {
        if (@available(macOS 13.0, *))
            return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
        return false;
    }
    bool enable() override
    {
        if (@available(macOS 13.0, *)) {
            NSError *error = nil;
            return [SMAppService.mainAppService registerAndReturnError:&error] == YES;
        }
        return false;
    }
    bool disable() override
    {
        if (@available(macOS 13.0, *)) {
            NSError *error = nil;
            return [SMAppService.mainAppService unregisterAndReturnError:&error] == YES;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<LaunchAtLogin> createPlatformLaunchAtLogin()
{
    return std::make_unique<MacLaunchAtLogin>();
}

} // namespace tv::controller

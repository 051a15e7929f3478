#include "controller/AppServices.h"

namespace tv::controller {

namespace {
AppServices g_services;
}

const AppServices &appServices()
{
    return g_services;
}

void setAppServices(const AppServices &services)
{
    g_services = services;
}

} // namespace tv::controller

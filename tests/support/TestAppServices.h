#pragma once

// A test sets the pages' seam once: construct a TestAppServices with the
// fakes it needs (or fill services() and call apply()); the seam the test
// found comes back when it goes. Every page, whatever its area, reads what
// is set here.
//
//     tv::test::TestAppServices seam;
//     seam->panel = client.get();
//     seam->container = container.get();
//     seam->messages = &messages;
//     seam.apply();

#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"

namespace tv::test {

class TestAppServices
{
public:
    TestAppServices()
        : m_saved(controller::appServices())
    {
        m_services.routes = &m_routes;
    }
    explicit TestAppServices(const controller::AppServices &services)
        : TestAppServices()
    {
        m_services = services;
        if (!m_services.routes)
            m_services.routes = &m_routes;
        apply();
    }
    ~TestAppServices() { controller::setAppServices(m_saved); }
    TestAppServices(const TestAppServices &) = delete;
    TestAppServices &operator=(const TestAppServices &) = delete;

    controller::AppServices &services() { return m_services; }
    controller::AppServices *operator->() { return &m_services; }
    // The route table the seam points at (unless the test gave its own).
    controller::RouteRegistry &routes() { return m_routes; }

    // Makes the services the seam; call again after changing them.
    void apply() { controller::setAppServices(m_services); }
    // Sets the provider container and applies.
    void setContainer(state::ProviderContainer *container)
    {
        m_services.container = container;
        apply();
    }
    // The seam emptied (the routes stay); apply() sets it again.
    void reset()
    {
        m_services = {};
        m_services.routes = &m_routes;
    }

private:
    controller::AppServices m_saved;
    controller::AppServices m_services;
    controller::RouteRegistry m_routes;
};

} // namespace tv::test

/*
 * Gives the settings pages their shared access points and their common page frame. The container
 * and the global state are fetched from the application services on each call, while the links
 * live in one static object that callers fill and read through the same reference.
 */
#include "pages/settings/ToolsServices.h"

#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

namespace tv::pages::settings {

state::ProviderContainer &settingsContainer()
{
    state::ProviderContainer *c = controller::appServices().container;
    if (!c)
        throw std::logic_error("settings pages: no provider container");
    return *c;
}

controller::GlobalState &settingsGlobal()
{
    // The services' own instance comes first; the singleton serves when none is set.
    if (controller::GlobalState *global = controller::appServices().global)
        return *global;
    return controller::GlobalState::instance();
}

ToolsLinks &toolsLinks()
{
    static ToolsLinks links;
    return links;
}

widgets::CommonScaffold *settingsFrame(QWidget *page, std::function<QString()> title, QWidget *body, QScrollArea **scroll)
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("settingsScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(body);
    // QScrollArea::setWidget turns on the background fill of its widget, so switching it off has
    // to come afterwards.
    body->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto *scaffold = new widgets::CommonScaffold(title(), area);
    // Installs the layout on the page, which must not have one yet.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    widgets::retranslateLater(scaffold, [scaffold, title] { scaffold->setTitle(title()); });
    // Callers that have no use for the scroll area pass null.
    if (scroll)
        *scroll = area;
    return scaffold;
}

QWidget *titleOnlySettingsPage(std::function<QString()> title)
{
    auto *page = new QWidget;
    settingsFrame(page, std::move(title), new QWidget);
    return page;
}

} // namespace tv::pages::settings

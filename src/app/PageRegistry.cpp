// The one place where the page areas hand their pages to the shell. Each page
// is one assignment of its builder (a plain QWidget *(QWidget *parent)
// function from the area's <Area>Pages.h), for example
//
//     pages.dashboard = { &pages::dashboard::buildDashboardPage };
//
// A slot left alone keeps the page that shows only its title.

#include "app/Navigation.h"

namespace tv::app {

void registerAreaPages(ShellPages &pages)
{
    Q_UNUSED(pages);
}

} // namespace tv::app

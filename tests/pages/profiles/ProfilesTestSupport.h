#pragma once

// Small helpers of the profiles pages' tests: the language, settling queued
// work, pictures for review, and a window with a navigator for dialogs.

#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "widgets/Navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

namespace tv::test {

inline void loadLanguage(const QString &code, std::optional<QString> country = std::nullopt)
{
    l10n::AppLocalizations::load(l10n::Locale { code, std::nullopt, std::move(country) });
}

// Lets queued work (provider posts, futures, zero timers) run.
inline void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("TV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The application navigator of a test: a shown window 900 x 700 (wide
// layout, so pages open as side sheets).
struct TestWindow
{
    widgets::Navigator navigator;
    TestWindow(int width = 900, int height = 700)
    {
        navigator.setContent(new QWidget);
        navigator.resize(width, height);
        widgets::Navigator::setAppNavigator(&navigator);
        navigator.show();
        if (!QTest::qWaitForWindowExposed(&navigator)) qWarning("window not exposed");
    }
    ~TestWindow() { widgets::Navigator::setAppNavigator(nullptr); }
    // The top route's widget of type T, if any.
    template<typename T> T *top() const
    {
        widgets::Route *route = navigator.topRoute();
        return route ? route->findChild<T *>() : nullptr;
    }
};

} // namespace tv::test

#pragma once

// The moment the main window was first drawn, for work that the first picture
// does not need and that would only delay it: reading the keyring (libsecret
// loads GIO and half a dozen libraries and starts a D-Bus connection),
// loading heavy libraries, and the like.
//
// The application holds the moment at start, before it builds its window, and
// passes it after the first paint (or at once when the window stays hidden).
// A process that never holds it (the tests, the tools) has passed it from the
// start, so such work runs at once there. Passing it is final.
//
// GUI thread only.

#include <QObject>

namespace tv {

class FirstFrame : public QObject
{
    Q_OBJECT
public:
    static FirstFrame &instance();

    // Work from now on waits for pass() (the application, at start).
    static void hold();
    // The window was drawn: passedNow() tells the waiting work, in the order
    // it connected.
    static void pass();
    static bool passed();

Q_SIGNALS:
    void passedNow();

private:
    FirstFrame() = default;
    bool m_held = false;
};

} // namespace tv

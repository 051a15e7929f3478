/*
 * Runs one simulated core on the socket path given as its sole argument; any other argument count
 * exits with 2.
 */
#include "CoreSim.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: core-sim <socket path>\n");
        return 2;
    }
    CoreSim sim(args.at(1));
    sim.start();
    return app.exec();
}

// panel-sim: the stand-in for the service panel. Listens on 127.0.0.1 and
// prints the chosen port as the first line of its standard output.
//
//   panel-sim [--port N] [--seed fixture.json] [--chat chatwoot|crisp|salesmartly]

#include "PanelSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Feeds in the fixture and the chat choice before it prints the port, so a parent process that has
// read the port line can count on the seeding being done. A failed listen or an unreadable fixture
// ends with status 1 and no port line.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("panel-sim"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("JSON fixture to seed the state from."),
                                        QStringLiteral("file"));
    const QCommandLineOption chatOption(QStringLiteral("chat"),
                                        QStringLiteral("The customer-service chat the remote configuration names: "
                                                       "chatwoot, crisp or salesmartly (its stand-in page)."),
                                        QStringLiteral("service"));
    parser.addOption(chatOption);
    parser.addOption(portOption);
    parser.addOption(seedOption);
    parser.process(app);

    tv::sim::PanelSim sim;
    // Text that is not a number converts to 0, the same as the default, and so asks for any free
    // port.
    const quint16 port = sim.start(quint16(parser.value(portOption).toUInt()));
    if (port == 0) {
        std::fprintf(stderr, "panel-sim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (parser.isSet(seedOption)) {
        QFile file(parser.value(seedOption));
        if (!file.open(QIODevice::ReadOnly) || !sim.seed(file.readAll())) {
            std::fprintf(stderr, "panel-sim: cannot read the seed %s\n", qPrintable(parser.value(seedOption)));
            return 1;
        }
    }
    // Percent-encoding leaves no quote or backslash that could end the JSON string early: a"b
    // becomes a%22b, while chatwoot passes unchanged.
    if (parser.isSet(chatOption))
        sim.seed(QByteArrayLiteral("{\"chat_service\": \"") + parser.value(chatOption).toUtf8().toPercentEncoding()
                 + QByteArrayLiteral("\"}"));
    std::printf("%u\n", unsigned(port));
    // Standard output to a pipe is block-buffered and exec() keeps running, so without the flush
    // the reader would wait for the port.
    std::fflush(stdout);
    return app.exec();
}

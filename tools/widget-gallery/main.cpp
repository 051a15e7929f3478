// The widget gallery: every widget of the kit in its states, light and dark.
//
//   widget-gallery              opens the gallery window
//   widget-gallery --shot DIR   writes one PNG per widget state into DIR
//                               (run with QT_QPA_PLATFORM=offscreen on a machine without a display)

#include "GalleryEntries.h"
#include "l10n/AppLocalizations.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Either writes the pictures and exits, or shows a list of names beside a stage on which the
// chosen entry is built afresh each time.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"widget-gallery"_s);
    // Loaded before any widget exists, so texts looked up during construction find English.
    tv::l10n::AppLocalizations::load(tv::l10n::Locale { u"en"_s, std::nullopt, std::nullopt });

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Every widget of the kit in its states, light and dark."_s);
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(u"shot"_s, u"Write one PNG per widget state into <dir>."_s, u"dir"_s));
    parser.process(app);

    if (parser.isSet(u"shot"_s)) {
        const int written = tv::gallery::writeShots(parser.value(u"shot"_s));
        QTextStream(stdout) << written << " pictures written to " << parser.value(u"shot"_s) << Qt::endl;
        // One saved picture is enough for status 0; only none at all, or a folder that cannot be
        // made, gives 1.
        return written > 0 ? 0 : 1;
    }

    QWidget window;
    window.setWindowTitle(u"Widget gallery"_s);
    auto *row = new QHBoxLayout(&window);
    auto *names = new QListWidget;
    names->setFixedWidth(220);
    auto *stack = new QStackedWidget;
    // `show` and the theme button refer to this list, so it has to live until exec() returns.
    const auto entries = tv::gallery::galleryEntries();
    auto show = [&entries, stack](int index) {
        while (stack->count() > 0) {
            QWidget *old = stack->widget(0);
            stack->removeWidget(old);
            // removeWidget() does not delete the page. Deletion waits for the event loop, so
            // events still under way do not meet a destroyed widget.
            old->deleteLater();
        }
        // The list reports row -1 when nothing is selected; the stage then stays empty.
        if (index < 0 || index >= entries.size())
            return;
        auto *host = new tv::widgets::Navigator;
        host->setFixedSize(entries[index].size);
        auto *frame = new QWidget;
        auto *l = new QVBoxLayout(frame);
        l->addWidget(host, 0, Qt::AlignCenter);
        stack->addWidget(frame);
        // Built last, when the host already has its size and its place in the window, as entries
        // may open dialogs or menus on it.
        entries[index].build(host);
    };
    for (const auto &entry : entries)
        names->addItem(entry.name);
    auto *dark = new tv::widgets::KitButton(tv::widgets::KitButton::Kind::tonal, u"Light / dark"_s);
    QObject::connect(dark, &QAbstractButton::clicked, &window, [&] {
        tv::widgets::KitTheme::instance().setDark(!tv::widgets::KitTheme::instance().isDark());
        // Rebuilds the current entry because its page holds copied colours.
        show(names->currentRow());
    });
    QObject::connect(names, &QListWidget::currentRowChanged, &window, show);
    auto *side = new QVBoxLayout;
    side->addWidget(names, 1);
    side->addWidget(dark);
    row->addLayout(side);
    row->addWidget(stack, 1);
    // Selecting a row builds the first entry through the connection made above; before that
    // connection the stage would stay empty.
    names->setCurrentRow(0);
    window.resize(1200, 760);
    window.show();
    return app.exec();
}

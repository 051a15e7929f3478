// Labels that show outside text take it as plain text: a log payload, the
// release notes and version of the update manifest, a notice title, and the
// kit's titles and list rows that pages fill with names from the core and the
// panel. In automatic mode QLabel took "<img src=/dev/zero>" as rich text and
// read the file (over 1 GB in 2.6 s); here a 300 x 900 picture on disk stands
// for it: a label that reads it grows to its height.

#include "coremodel/Log.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/LogsPage.h"
#include "pages/dashboard/UpdateCheckViews.h"
#include "widgets/AppDialog.h"
#include "widgets/HangChild.h"
#include "widgets/HtmlView.h"
#include "widgets/ListItems.h"
#include "widgets/PlainText.h"
#include "widgets/SmallViews.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tv;

using Builder = std::function<QWidget *(const QString &)>;
Q_DECLARE_METATYPE(Builder)

class TestOutsideText : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_hostile;

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        QImage picture(300, 900, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QString path = m_dir.filePath(u"tall.png"_s);
        QVERIFY(picture.save(path));
        m_hostile = u"<b>name</b><img src=\"%1\">"_s.arg(path);
    }

    void labelsArePlain_data()
    {
        QTest::addColumn<Builder>("build");
        QTest::newRow("log payload") << Builder([](const QString &text) {
            core::Log log;
            log.payload = text;
            return pages::makeLogDetailDialog(log);
        });
        QTest::newRow("log time") << Builder([](const QString &text) {
            core::Log log;
            log.dateTime = text;
            return pages::makeLogDetailDialog(log);
        });
        QTest::newRow("release notes")
            << Builder([](const QString &text) { return pages::makeUpdateDialog(u"1.2.3"_s, u"macOS"_s, text); });
        QTest::newRow("release version")
            << Builder([](const QString &text) { return pages::makeUpdateDialog(text, u"macOS"_s, u"notes"_s); });
        QTest::newRow("notice title") << Builder([](const QString &text) { return new widgets::HtmlView(text, u"body"_s); });
        QTest::newRow("dialog title")
            << Builder([](const QString &text) { return new widgets::CommonDialog(text, new QWidget); });
        QTest::newRow("list row") << Builder([](const QString &text) {
            widgets::ListItemOptions options;
            options.title = text;
            options.subtitle = text;
            return new widgets::ListItem(options);
        });
        QTest::newRow("list header") << Builder([](const QString &text) { return new widgets::ListHeader(text); });
        QTest::newRow("empty state") << Builder([](const QString &text) { return new widgets::EmptyState(text, new QWidget); });
    }
    void labelsArePlain()
    {
        QFETCH(Builder, build);
        std::unique_ptr<QWidget> widget(build(m_hostile));
        widget->resize(500, 400);
        int found = 0;
        // A plain-text view has no other format.
        for (QPlainTextEdit *view : widget->findChildren<QPlainTextEdit *>())
            found += view->toPlainText().contains(u"<img"_s) ? 1 : 0;
        for (QLabel *label : widget->findChildren<QLabel *>()) {
            if (!label->text().contains(u"<img"_s))
                continue;
            ++found;
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY2(label->sizeHint().height() < 300, qPrintable(QString::number(label->sizeHint().height())));
        }
        QVERIFY(found > 0);
    }

    // Release notes of any length: one 1 MB word took the word-wrapped label
    // 3.2 s, 1 MB of lines 5.6 s. They are capped, long runs get a place to
    // break, and the view lays out only the lines in sight; laid out in a
    // child under a watchdog.
    void releaseNotesAreBounded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one long word") << u"notes word"_s;
        QTest::newRow("many lines") << u"notes lines"_s;
    }
    void releaseNotesAreBounded()
    {
        QFETCH(QString, name);
        const test::HangChild::Result child = test::HangChild::run(name);
        QVERIFY2(child.finished, "the layout did not end");
        QCOMPARE(child.exitCode, 0);
        const QStringList figures = child.report.split(u' ');
        QCOMPARE(figures.size(), 3);
        // Characters shown (the cap is 20,000), the longest run, and the
        // lines laid out (a few screens at most, of thousands).
        QVERIFY2(figures[0].toInt() <= 20000, qPrintable(child.report));
        QVERIFY2(figures[1].toInt() <= 200, qPrintable(child.report));
        QVERIFY2(figures[2].toInt() < 200, qPrintable(child.report));
    }

    // A tool tip shows the text as it is too.
    void toolTipsArePlain()
    {
        const QString tip = widgets::plainToolTip(m_hostile);
        QVERIFY(!tip.contains(u"<img"_s));
        QVERIFY(tip.contains(u"&lt;img"_s));
        QVERIFY(widgets::plainToolTip(QString()).isEmpty());
    }
};

namespace {

void registerHangCases()
{
    auto notesCase = [](const QString &notes) {
        return [notes] {
            std::unique_ptr<QWidget> dialog(pages::makeUpdateDialog(u"1.2.3"_s, u"Linux"_s, notes));
            dialog->resize(500, 400);
            dialog->show();
            QCoreApplication::processEvents();
            auto *view = dialog->findChild<QPlainTextEdit *>();
            if (!view)
                return u"no view"_s;
            const QString text = view->toPlainText();
            int longest = 0, run = 0;
            for (const QChar c : text) {
                run = (c.isSpace() || c == QChar(0x200B)) ? 0 : run + 1;
                longest = std::max(longest, run);
            }
            int laidOut = 0;
            for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
                laidOut += b.layout() && b.layout()->lineCount() > 0 ? 1 : 0;
            return u"%1 %2 %3"_s.arg(text.size() - text.count(QChar(0x200B))).arg(longest).arg(laidOut);
        };
    };
    auto &cases = test::HangChild::cases();
    cases.insert(u"notes word"_s, notesCase(QString(1024 * 1024, u'w')));
    QString lines;
    while (lines.size() < 1024 * 1024)
        lines += u"- fixed a thing\n"_s;
    cases.insert(u"notes lines"_s, notesCase(lines));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    registerHangCases();
    if (const int child = test::HangChild::runIfAsked(); child >= 0)
        return child;
    TestOutsideText test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_outside_text.moc"

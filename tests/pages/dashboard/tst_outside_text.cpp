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
#include "widgets/HtmlView.h"
#include "widgets/ListItems.h"
#include "widgets/PlainText.h"
#include "widgets/SmallViews.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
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
        for (QLabel *label : widget->findChildren<QLabel *>()) {
            if (!label->text().contains(u"<img"_s))
                continue;
            ++found;
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY2(label->sizeHint().height() < 300, qPrintable(QString::number(label->sizeHint().height())));
        }
        QVERIFY(found > 0);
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

QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"

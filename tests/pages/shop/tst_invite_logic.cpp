// The invite link of a code, the file-safe code of the QR image's name and
// the QR image itself, as tables.

#include "l10n/AppLocalizations.h"
#include "pages/shop/InviteLink.h"
#include "widgets/QrImage.h"

#include <QTest>

using namespace tv;
using namespace tv::pages::shop;

// Pins down the string and drawing rules behind an invite link with Qt Test's data-driven slots: a
// slot ending in _data fills a table, and the slot of the same name runs once per row, fetching
// the columns by name. The two table tests compare one function's result with the expected text.
// The image test draws a symbol and works out from its module count where light and dark pixels
// must lie.
class TestInviteLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt }); }

    void inviteLinkRules_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<std::optional<QString>>("base");
        QTest::addColumn<QString>("link");
        using Base = std::optional<QString>;
        const Base api = QStringLiteral("https://panel.test/api/v1");
        QTest::newRow("prefix wins") << "https://go.test/r?c=" << api << "https://go.test/r?c=C7";
        QTest::newRow("prefix without base") << "P" << Base() << "PC7";
        QTest::newRow("no base") << "" << Base() << "C7";
        // An optional that holds an empty string is a different input from no base, yet both give
        // the bare code.
        QTest::newRow("empty base") << "" << Base(QString()) << "C7";
        QTest::newRow("path dropped") << "" << api << "https://panel.test/#/register?code=C7";
        QTest::newRow("explicit port kept") << "" << Base(QStringLiteral("http://10.0.0.2:8080/api/v1"))
                                            << "http://10.0.0.2:8080/#/register?code=C7";
        QTest::newRow("default port not written")
            << "" << Base(QStringLiteral("https://panel.test/api")) << "https://panel.test/#/register?code=C7";
        QTest::newRow("no scheme") << "" << Base(QStringLiteral("//panel.test/api/v1"))
                                   << "https://panel.test/#/register?code=C7";
        QTest::newRow("ipv6 host") << "" << Base(QStringLiteral("http://[::1]:9000/api"))
                                   << "http://[::1]:9000/#/register?code=C7";
        // No host can be parsed here, so the first three pieces between slashes are kept:
        // panel.test, api and v1.
        QTest::newRow("no host, three pieces")
            << "" << Base(QStringLiteral("panel.test/api/v1/more")) << "panel.test/api/v1/#/register?code=C7";
        // The piece after the last slash is empty, and the link must still have a single slash
        // before the #.
        QTest::newRow("no host, trailing slash")
            << "" << Base(QStringLiteral("panel.test/api/")) << "panel.test/api/#/register?code=C7";
        // Split at slashes, the first three pieces are http:, an empty one and pa nel.test, so api
        // falls away.
        QTest::newRow("unparsable, three pieces")
            << "" << Base(QStringLiteral("http://pa nel.test/api")) << "http://pa nel.test/#/register?code=C7";
        QTest::newRow("unparsable, fewer pieces") << "" << Base(QStringLiteral("ht tp:x")) << "C7";
    }

    void inviteLinkRules()
    {
        QFETCH(QString, prefix);
        QFETCH(std::optional<QString>, base);
        QFETCH(QString, link);
        QCOMPARE(inviteLinkFor(QStringLiteral("C7"), prefix, base), link);
    }

    void qrFileNameIsSafe_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "TV2024"
                               << "invite_code_TV2024.png";
        QTest::newRow("slashes") << "a/b\\c"
                                 << "invite_code_a_b_c.png";
        // Each .. and each / becomes one underscore, so ../../ gives four, after the one that ends
        // invite_code_.
        QTest::newRow("parent") << "../../etc/passwd"
                                << "invite_code_____etc_passwd.png";
        // Pairs are replaced from the left: the first two dots become one underscore and the third
        // stays.
        QTest::newRow("dots") << "a...b"
                              << "invite_code_a_.b.png";
        QTest::newRow("control") << QStringLiteral("a\nb\u0007c\u200Ed") << "invite_code_a_b_c_d.png";
        QTest::newRow("unicode kept") << "邀请码-1"
                                      << "invite_code_邀请码-1.png";
    }

    void qrFileNameIsSafe()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(inviteQrFileName(code), name);
    }

    void qrImageDrawsTheSymbol()
    {
        const QImage image = widgets::qrImage(QStringLiteral("https://panel.test/#/register?code=TV2024"), 200);
        QCOMPARE(image.size(), QSize(200, 200));
        // The quiet zone is light; the top-left finder pattern's corner is dark.
        const widgets::QrModules m = widgets::qrModules(QStringLiteral("https://panel.test/#/register?code=TV2024"));
        QVERIFY(m.size >= 21);
        // Repeats the layout of the drawing: two light modules on either side and whole pixels per
        // module. With 29 modules, 200 / 33 gives 6, the drawing takes 198 pixels and the offset
        // is 1.
        const int unit = 200 / (m.size + 4);
        const int offset = (200 - unit * (m.size + 4)) / 2;
        QCOMPARE(image.pixelColor(offset, offset), QColor(Qt::white));
        QCOMPARE(image.pixelColor(offset + 2 * unit, offset + 2 * unit), QColor(Qt::black));
        // Too long for any symbol, or too small to draw: no image.
        QVERIFY(widgets::qrImage(QString(8000, u'x'), 200).isNull());
        // The smallest symbol with its margin is 21 + 4 modules wide, and 10 / 25 leaves no whole
        // pixel per module.
        QVERIFY(widgets::qrImage(QStringLiteral("x"), 10).isNull());
    }
};

QTEST_MAIN(TestInviteLogic)
#include "tst_invite_logic.moc"

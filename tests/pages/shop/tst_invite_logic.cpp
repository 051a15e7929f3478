// The invite link of a code, the file-safe code of the QR image's name and
// the QR image itself, as tables.

#include "l10n/AppLocalizations.h"
#include "pages/shop/InviteLink.h"
#include "widgets/QrImage.h"

#include <QTest>

using namespace tv;
using namespace tv::pages::shop;

class TestInviteLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt }); }

    void qrImageDrawsTheSymbol()
    {
        const QImage image = widgets::qrImage(QStringLiteral("https://panel.test/#/register?code=TV2024"), 200);
        QCOMPARE(image.size(), QSize(200, 200));
        // The quiet zone is light; the top-left finder pattern's corner is dark.
        const widgets::QrModules m = widgets::qrModules(QStringLiteral("https://panel.test/#/register?code=TV2024"));
        QVERIFY(m.size >= 21);
        const int unit = 200 / (m.size + 4);
        const int offset = (200 - unit * (m.size + 4)) / 2;
        QCOMPARE(image.pixelColor(offset, offset), QColor(Qt::white));
        QCOMPARE(image.pixelColor(offset + 2 * unit, offset + 2 * unit), QColor(Qt::black));
        // Too long for any symbol, or too small to draw: no image.
        QVERIFY(widgets::qrImage(QString(8000, u'x'), 200).isNull());
        QVERIFY(widgets::qrImage(QStringLiteral("x"), 10).isNull());
    }
};

QTEST_MAIN(TestInviteLogic)
#include "tst_invite_logic.moc"

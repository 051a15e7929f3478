// The scrolling line of the notice bar: 40 px/s looping over width + 100, the
// text laid out once per text (never per frame), the ticker only while shown
// with text.

#include "widgets/AnimatedViews.h"
#include "widgets/MarqueeView.h"

#include <QPainter>
#include <QTest>

using namespace tv::widgets;
using namespace Qt::StringLiterals;

class TestMarqueeView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offsets_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("offset");
        QTest::newRow("2 s over 300") << qint64(2000000) << 300.0 << 80.0;
        QTest::newRow("10 s over 300 wraps to 0") << qint64(10000000) << 300.0 << 0.0;
        QTest::newRow("11 s over 300") << qint64(11000000) << 300.0 << 40.0;
        QTest::newRow("start") << qint64(0) << 50.0 << 0.0;
    }
    void offsets()
    {
        QFETCH(qint64, micros);
        QFETCH(double, width);
        QFETCH(double, offset);
        QCOMPARE(marqueeOffset(micros, width), offset);
    }

    void framesMoveWithoutLayout()
    {
        qint64 now = 0;
        MarqueeView view;
        view.setElapsedSource([&now] { return now; });
        view.resize(200, 20);
        view.setText(u"Maintenance tonight\uFF1Anodes restart"_s);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.textWidth() > 0);
        QVERIFY(view.isTicking());
        const int layouts = view.layoutCount();
        const double loop = view.textWidth() + MarqueeView::gap;
        for (int frame = 1; frame <= 400; ++frame) {
            now = qint64(frame) * MarqueeView::frameMs * 1000;
            view.tick();
        }
        // 400 frames at 40 px/s, modulo the loop.
        QCOMPARE(view.offset(), std::fmod(400.0 * MarqueeView::frameMs * MarqueeView::pixelsPerSecond / 1000, loop));
        QCOMPARE(view.layoutCount(), layouts);
        // The same text again: nothing measured, the offset goes on.
        view.setText(view.text());
        QCOMPARE(view.layoutCount(), layouts);
        // Another text: measured once, from the start.
        view.setText(u"Short"_s);
        QCOMPARE(view.layoutCount(), layouts + 1);
        QCOMPARE(view.offset(), 0.0);
        QVERIFY(view.textWidth() < loop - MarqueeView::gap);
    }

    // A frame draws the line alone: the band beneath it is drawn once into
    // the line's backdrop, not again for every frame; minimised, it stops.
    void framesDrawTheLineAlone()
    {
        struct Band : QWidget
        {
            int paints = 0;
            void paintEvent(QPaintEvent *) override
            {
                ++paints;
                QPainter(this).fillRect(rect(), QColor(0xFFC107));
            }
        } band;
        band.resize(300, 40);
        auto *view = new MarqueeView(&band);
        view->setGeometry(10, 10, 200, 20);
        qint64 now = 0;
        view->setElapsedSource([&now] { return now; });
        view->setText(u"Maintenance tonight\uFF1Anodes restart"_s);
        band.show();
        QVERIFY(QTest::qWaitForWindowExposed(&band));
        QVERIFY(view->isTicking());
        const auto frame = [&] {
            now += MarqueeView::frameMs * 1000;
            view->tick();
            QCoreApplication::processEvents();
        };
        frame();
        const int bandPaints = band.paints;
        for (int i = 0; i < 20; ++i)
            frame();
        QCOMPARE(band.paints, bandPaints);
        QCOMPARE(view->backdropCount(), 1);
        QVERIFY(view->testAttribute(Qt::WA_OpaquePaintEvent));
        // The backdrop is the band: its colour shows beside the text.
        const QImage shot = band.grab().toImage();
        QCOMPARE(shot.pixelColor(view->geometry().right() - 1, view->geometry().top()), QColor(0xFFC107));
        band.showMinimized();
        QTRY_VERIFY(!view->isTicking());
        band.showNormal();
        QTRY_VERIFY(view->isTicking());
    }

    void tickerRunsOnlyWhileShownWithText()
    {
        MarqueeView view;
        view.resize(200, 20);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.isTicking()); // no text
        view.setText(u"Notice"_s);
        QVERIFY(view.isTicking());
        view.hide();
        QVERIFY(!view.isTicking());
        view.show();
        QVERIFY(view.isTicking());
        view.setText(QString());
        QVERIFY(!view.isTicking());
        QCOMPARE(view.textWidth(), 0.0);
    }
};

QTEST_MAIN(TestMarqueeView)
#include "tst_marquee_view.moc"

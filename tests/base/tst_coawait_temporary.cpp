// The compiler that builds the tree must destroy the temporaries of a
// co_await expression correctly. GCC 12 does not: a ternary built inside
// co_await (as the remembered e-mail was saved) double-destroys its value and
// the awaited call reads freed memory. Built with -O2, like the program.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

QCoro::Task<bool> storeLater(QString *store, QString value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(1));
    co_await timer;
    *store = value;
    co_return true;
}

QCoro::Task<> saveChoices(QString *store, QString email, bool keep)
{
    // Both forms on purpose: the ternary and a temporary string built in the
    // expression, each one suspended across.
    if (!co_await storeLater(store, keep ? email : QString()))
        co_return;
    co_await storeLater(store, keep ? email + QStringLiteral("!") : QString());
}

} // namespace

class TstCoawaitTemporary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void temporariesInsideCoawaitSurviveTheSuspension_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("kept") << true;
        QTest::newRow("dropped") << false;
    }

    void temporariesInsideCoawaitSurviveTheSuspension()
    {
        QFETCH(bool, keep);
        int wrong = 0;
        for (int i = 0; i < 200; ++i) {
            const QString email = QStringLiteral("user%1@tarnvale.test").arg(i);
            QString stored = QStringLiteral("untouched");
            auto task = saveChoices(&stored, email, keep);
            while (!task.isReady())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const QString expected = keep ? email + QStringLiteral("!") : QString();
            if (stored != expected)
                ++wrong;
        }
        QCOMPARE(wrong, 0);
    }
};

QTEST_GUILESS_MAIN(TstCoawaitTemporary)
#include "tst_coawait_temporary.moc"

// A language change with the dashboard, the proxies page and the language
// dialog open: every one of their message texts is in the new language right
// after the change, and back again.

#include "base/Clock.h"
#include "base/Debouncer.h"
#include "controller/AccountServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/dashboard/DashboardSupport.h"
#include "pages/dashboard/ProxiesPage.h"
#include "pages/settings/LanguageSetting.h"
#include "pages/settings/ToolsServices.h"
#include "panel/PanelApiClient.h"
#include "panel/RemoteAppConfig.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/ListItems.h"
#include "widgets/Navigator.h"
#include "widgets/SmallViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTcpServer>
#include <QTest>

using namespace tv;
using namespace tv::pages;
using namespace Qt::StringLiterals;

namespace {

// Handles pending events such as layout requests and repaints before the widgets are inspected;
// each pass ends when nothing is left or after about 20 ms.
void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Port 0 makes the system pick a free port, which is read before close() because a closed server
// reports 0. With no listener left there, a request is refused locally instead of reaching a real
// host.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestSettingsRetranslate : public QObject
{
    Q_OBJECT

    tv::test::TestAppServices seam;

    // Members are destroyed in reverse order of declaration, so the clock outlives the global
    // state and the debouncer, which are given a raw pointer to it.
    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<controller::GlobalState> global;
    std::unique_ptr<Debouncer> debouncer;
    std::unique_ptr<panel::PanelApiClient> panelClient;
    std::unique_ptr<widgets::Navigator> navigator;
    state::RecordingUserMessages messages;

    // The texts the three views must show in the current language.
    struct Shown
    {
        DashboardPage *dash;
        dashboard::ProxiesPage *proxies;
        widgets::OptionsDialog *dialog;
        widgets::ListItem *languageRow;

        // Reads the live widgets on each call and caches nothing. The order must match expected()
        // entry by entry, because the two lists are compared by index: seven texts from the pages
        // and the dialog title, then one for each dialog row.
        QStringList read() const
        {
            QStringList out;
            out << dash->findChild<QLabel *>(u"quickConnectText"_s)->text();
            out << dash->modeButton(Mode::rule)->text() << dash->modeButton(Mode::global)->text();
            out << dash->findChild<QWidget *>(u"coreStatusButton"_s)->toolTip();
            out << dash->findChild<QWidget *>(u"noticeCenterButton"_s)->toolTip();
            out << proxies->findChild<widgets::EmptyState *>()->label();
            out << dialog->title();
            for (widgets::ListItem *row : dialog->rows())
                out << row->titleLabel()->text();
            return out;
        }
        // Looks the texts up again on each call, so the result follows the locale loaded at that
        // moment. The 15 entries are seven page and title texts, then the default entry and seven
        // languages for the dialog's rows; a new dialog row needs an entry at the same position.
        static QStringList expected()
        {
            QStringList out { texts().openConnect(), texts().rule(),         texts().global(),
                              texts().coreStatus(),  texts().noticeCenter(), texts().nullTip(texts().proxies()),
                              texts().language(),    texts().defaultText() };
            out << texts().en() << texts().ja() << texts().ko() << texts().ru() << texts().vi() << texts().zh_CN()
                << texts().zh_TW();
            return out;
        }
    };

private Q_SLOTS:
    void init()
    {
        l10n::AppLocalizations::load(*l10n::localeFromString(u"en"_s));
        clock = std::make_unique<VirtualClock>(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
        container = std::make_unique<state::ProviderContainer>();
        global = std::make_unique<controller::GlobalState>(clock.get());
        global->setUserMessages(&messages);
        debouncer = std::make_unique<Debouncer>(clock.get());
        panel::setApiBaseUrl(u"http://127.0.0.1:%1/api/v1"_s.arg(closedPort()));
        panelClient = std::make_unique<panel::PanelApiClient>();
        panelClient->applyBaseUrl();
        controller::AppServices &s = seam.services();
        // Nothing here may reach the operator's hosts: the remote
        // configuration is empty and no notice is fetched.
        s.remoteConfig = []() -> QCoro::Task<panel::RemoteAppConfig> { co_return panel::RemoteAppConfig {}; };
        // The lambda hands out raw pointers to members when it is called, so it is valid only
        // while they live; cleanup() resets the seam before it destroys them.
        s.accountServices = [this] {
            controller::AccountServices a;
            a.container = container.get();
            a.panel = panelClient.get();
            a.clock = clock.get();
            a.debouncer = debouncer.get();
            a.isOffline = [] { return true; };
            return a;
        };
        s.container = container.get();
        s.global = global.get();
        s.clock = clock.get();
        seam.apply();
    }

    void cleanup()
    {
        // The registered navigator is a raw pointer, so it is cleared before the object dies. The
        // widgets go next, while the container and services still exist, and the seam is emptied
        // before the objects it points at are destroyed.
        widgets::Navigator::setAppNavigator(nullptr);
        navigator.reset();
        settle();
        seam.reset();
        seam.apply();
        panelClient.reset();
        panel::setApiBaseUrl(std::nullopt);
        debouncer.reset();
        global.reset();
        container.reset();
        l10n::AppLocalizations::load(*l10n::localeFromString(u"en"_s));
    }

    void openPagesFollowTheLanguage()
    {
        navigator = std::make_unique<widgets::Navigator>();
        navigator->resize(1200, 760);
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        auto *dashboardPage = new DashboardPage(debouncer.get());
        auto *proxiesPage = new dashboard::ProxiesPage(*container, {});
        auto *language = new settings::LanguageItem;
        row->addWidget(dashboardPage, 2);
        row->addWidget(proxiesPage, 1);
        row->addWidget(language, 1);
        navigator->setContent(content);
        widgets::Navigator::setAppNavigator(navigator.get());
        navigator->show();
        settle();
        language->row()->tap();
        settle();
        auto *dialog = navigator->findChild<widgets::OptionsDialog *>();
        QVERIFY(dialog);
        const Shown shown { dashboardPage, proxiesPage, dialog, language->row() };
        QCOMPARE(shown.read(), Shown::expected());
        const QStringList english = shown.read();

        // English comes last, so the loop also covers the way back from another language.
        for (const QString &name : { u"zh_CN"_s, u"ja"_s, u"ru"_s, u"en"_s }) {
            l10n::AppLocalizations::load(*l10n::localeFromString(name));
            // At once: no event loop turn between the change and the check.
            QCOMPARE(shown.read(), Shown::expected());
            // The comparison above would also pass if loading had no effect, since both sides
            // would stay English. Entry 0, the connect text, must therefore differ from its
            // English form.
            if (name != u"en"_s)
                QVERIFY(shown.read()[0] != english[0]);
        }
        // The dialog is still the one that was open, and nothing was stored.
        QCOMPARE(navigator->findChild<widgets::OptionsDialog *>(), dialog);
        QCOMPARE(container->read(state::appSettingProvider).locale, std::nullopt);
    }

    // Storing a language through the language row's dialog reloads nothing by
    // itself (the shell does), but the row's subtitle follows the stored text.
    void languageRowFollowsTheStoredLocale()
    {
        // The subtitle is read right after construction and right after the store, with no event
        // loop turn in between, so the row has to update synchronously. The first text is in
        // English because init() loaded that locale.
        settings::LanguageItem item;
        QCOMPARE(item.row()->findChild<QLabel *>(u"subtitle"_s)->text(), u"Default"_s);
        settings::storeLocale(u"zh_CN"_s);
        QCOMPARE(item.row()->findChild<QLabel *>(u"subtitle"_s)->text(), u"中文简体"_s);
    }
};

QTEST_MAIN(TestSettingsRetranslate)
#include "tst_settings_retranslate.moc"

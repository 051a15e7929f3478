// Live changes reach what is open: the program's window with every page of
// the navigation visited (the kept ones stay alive behind the shown one) and
// the tools and feature sheets open over it, then the theme turned dark, the
// text scale set to 140 % and the language to Russian, each while all of it
// stays open. Every widget is walked before and after: a colour of the old
// scheme left in a palette or a style sheet, a text whose size did not follow
// the scale, an English text left after the switch fails the case and is
// named in the message.

#include "app/AppShell.h"
#include "app/AppView.h"
#include "app/Navigation.h"
#include "base/AppLogger.h"
#include "base/Json.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessageTable.h"
#include "l10n/MessagesEn.h"
#include "l10n/Texts.h"
#include "pages/account/LoginPage.h"
#include "pages/dashboard/DashboardNotices.h"
#include "pages/dashboard/NodeCard.h"
#include "pages/dashboard/ProxiesPages.h"
#include "pages/dashboard/NodeCard.h"
#include "pages/dashboard/ProxiesPages.h"
#include "panel/AccountProviders.h"
#include "pages/settings/ToolsPages.h"
#include "state/AppState.h"
#include "state/Providers.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Navigator.h"
#include "widgets/Sheets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

QString describe(const QWidget *w)
{
    QStringList path;
    for (const QWidget *p = w; p && path.size() < 4; p = p->parentWidget()) {
        QString name = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            name += u"#"_s + p->objectName();
        path.prepend(name);
    }
    return path.join(u" > "_s);
}

bool isIconGlyph(const QString &text)
{
    return text.size() == 1 && text.at(0).unicode() >= 0xE000 && text.at(0).unicode() <= 0xF8FF;
}

// Shown, or inside a kept page that waits behind the shown one.
bool shownOrKept(const QWidget *w)
{
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
        if (p->isHidden() && !qobject_cast<const app::PageSlot *>(p))
            return false;
    }
    return true;
}

QList<QWidget *> liveWidgets(QWidget *root)
{
    QList<QWidget *> out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (shownOrKept(w))
            out.append(w);
    }
    return out;
}

// The text a widget shows, if it shows one.
QString shownText(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *elided = qobject_cast<const widgets::ElidedLabel *>(w))
        return elided->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : QString();
    return {};
}

QSet<QRgb> schemeColors(const widgets::KitPalette &p)
{
    QSet<QRgb> set;
    for (const QColor *c :
         { &p.primary, &p.onPrimary, &p.primaryContainer, &p.onPrimaryContainer, &p.secondary, &p.onSecondary,
           &p.secondaryContainer, &p.onSecondaryContainer, &p.tertiary, &p.onTertiary, &p.tertiaryContainer,
           &p.onTertiaryContainer, &p.error, &p.onError, &p.errorContainer, &p.onErrorContainer, &p.surface, &p.onSurface,
           &p.onSurfaceVariant, &p.surfaceContainerLowest, &p.surfaceContainerLow, &p.surfaceContainer,
           &p.surfaceContainerHigh, &p.surfaceContainerHighest, &p.outline, &p.outlineVariant, &p.inverseSurface,
           &p.onInverseSurface, &p.inversePrimary })
        set.insert(c->rgb());
    return set;
}

// Colours of the old scheme (and not of the new one) that `w` still holds.
QStringList staleColors(const QWidget *w, const QSet<QRgb> &stale)
{
    QStringList found;
    const QPalette &pal = w->palette();
    QList<QPalette::ColorRole> roles { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText };
    if (w->autoFillBackground() || w->testAttribute(Qt::WA_StyledBackground))
        roles << QPalette::Window;
    for (const QPalette::ColorRole role : roles) {
        const QColor c = pal.color(QPalette::Active, role);
        if (c.alpha() > 0 && stale.contains(c.rgb()))
            found << u"palette %1 %2"_s.arg(int(role)).arg(c.name());
    }
    static const QRegularExpression hex(u"#([0-9A-Fa-f]{8}|[0-9A-Fa-f]{6})\\b"_s);
    for (const QRegularExpressionMatch &m : hex.globalMatch(w->styleSheet())) {
        const QColor c(m.captured(0));
        if (stale.contains(c.rgb()))
            found << u"style sheet "_s + m.captured(0);
    }
    return found;
}

// The English texts of the catalogue that read otherwise in Russian.
QSet<QString> englishOnlyTexts()
{
    QStringList keys;
#define TV_MESSAGE(key, text) keys << QStringLiteral(#key);
#define TV_MESSAGE_NAMED(id, key, text) keys << QStringLiteral(#key);
#define TV_MESSAGE_1(key, T0, a0, join)
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join)
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2
    const l10n::MessageTable &en = l10n::messageTableEn();
    const l10n::MessageTable *ru = l10n::findMessageTable(u"ru"_s);
    QSet<QString> out;
    if (!ru)
        return out;
    for (const QString &key : keys) {
        const l10n::MessageFunction *e = en.messages.find(key);
        const l10n::MessageFunction *r = ru->messages.find(key);
        if (!e || !r)
            continue;
        const QString english = (*e)({});
        if (english.size() > 1 && english != (*r)({}))
            out.insert(english);
    }
    return out;
}

// Names every offence on its own line (a failure message is cut short).
bool noneLeft(const QStringList &left)
{
    for (const QString &line : left)
        qWarning().noquote() << line;
    return left.isEmpty();
}

void settle()
{
    QTest::qWait(400); // routes' entrance animations, queued rebuilds
    QCoreApplication::processEvents();
}

} // namespace

class TstLiveChanges : public QObject
{
    Q_OBJECT

    controller::GlobalState m_global;
    std::unique_ptr<state::ProviderContainer> m_container;
    std::unique_ptr<app::AppView> m_view;

    // The window at 1000x700 on the home page with each entry visited, the
    // dashboard shown again, and the tools and feature sheets open.
    void openEverything()
    {
        config::Config config;
        config.appSettingProps.openLogs = true;
        config.appSettingProps.locale = u"en"_s;
        QList<state::Override> overrides
            = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
        overrides.append(state::configOverrides(config));
        overrides.append(app::navigationItemsOverride());
        m_container = std::make_unique<state::ProviderContainer>(overrides);
        // What the pages can show: a notice, an account with a plan, a profile.
        pages::DashboardNoticeState::instance().setShownNotices(
            { parseJson(QByteArray("{'show':1,'title':'Maintenance','content':'<p>Tonight at 02:00</p>'}").replace('\'', '"')) });
        panel::UserInfo user;
        user.email = u"alice@example.com"_s;
        user.commissionBalance = 560;
        panel::SubscribeInfo info;
        info.plan.id = 2;
        info.plan.name = u"Gold 200"_s;
        info.transferEnable = 200LL * 1073741824;
        info.u = 40LL * 1073741824;
        info.expiredAt = QDateTime::currentSecsSinceEpoch() + 20 * 86400;
        m_container->set(panel::userInfoProvider, std::optional<panel::UserInfo>(user));
        m_container->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(info));
        m_container->set(state::initProvider, true);
        m_container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        controller::AppServices services;
        services.container = m_container.get();
        services.global = &m_global;
        // The dashboard's node card as the program sets it; no notices are
        // fetched (none is set) and the remote configuration is empty, so
        // nothing reaches the operator's hosts.
        services.nodeCard = [](QWidget *parent) { return pages::dashboard::buildNodeCard(parent); };
        services.remoteConfig = []() -> QCoro::Task<panel::RemoteAppConfig> { co_return panel::RemoteAppConfig {}; };
        controller::setAppServices(services);
        m_view = std::make_unique<app::AppView>(*m_container);
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(widgets::replaceAllWithNamedRoute(widgets::routes::home()));
        QTRY_VERIFY(m_view->shell());
        for (const PageLabel label : { PageLabel::logs, PageLabel::plans, PageLabel::more, PageLabel::profile,
                                       PageLabel::resources, PageLabel::dashboard }) {
            app::toPage(*m_container, label);
            settle();
        }
        QWidget *context = m_view->shell();
        widgets::PageOrSideSheetOptions tools;
        tools.width = 350;
        widgets::showPageOrSideSheet(
            context, [](widgets::SheetType) { return pages::settings::buildToolsPage(nullptr); }, tools);
        settle();
        // The dashboard's feature sheet, opened from its title bar.
        auto *feature = m_view->findChild<QAbstractButton *>(u"featureButton"_s);
        QVERIFY(feature);
        feature->click();
        settle();
        QVERIFY(m_view->findChild<QWidget *>(u"featureSheet"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppLogger::instance().setWriter([](const QString &) {});
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    }

    void cleanup()
    {
        m_view.reset();
        controller::setAppServices({});
        m_container.reset();
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        widgets::KitTheme::instance().setTextScale(1.0);
        pages::DashboardNoticeState::instance().reset();
    }

    // Dark: no palette role or style sheet of an open view keeps a colour of
    // the light scheme that the dark one does not have.
    void themeReachesEveryOpenView()
    {
        openEverything();
        const QSet<QRgb> light = schemeColors(widgets::KitTheme::instance().palette());
        QVERIFY(!widgets::KitTheme::instance().isDark());
        m_container->update(state::themeSettingProvider, [](config::ThemeProps t) {
            t.themeMode = config::ThemeMode::dark;
            return t;
        });
        settle();
        QVERIFY(widgets::KitTheme::instance().isDark());
        QSet<QRgb> stale = light;
        stale.subtract(schemeColors(widgets::KitTheme::instance().palette()));
        QStringList left;
        for (QWidget *w : liveWidgets(m_view.get())) {
            for (const QString &colour : staleColors(w, stale))
                left << describe(w) + u": "_s + colour;
        }
        QVERIFY2(noneLeft(left), qPrintable(u"%1 left from before"_s.arg(left.size())));
    }

    // 140 %: every text shown grows.
    void textScaleReachesEveryOpenView()
    {
        openEverything();
        QHash<QWidget *, int> before;
        for (QWidget *w : liveWidgets(m_view.get())) {
            const QString text = shownText(w);
            if (!text.trimmed().isEmpty() && !isIconGlyph(text))
                before.insert(w, QFontInfo(w->font()).pixelSize());
        }
        QVERIFY(before.size() > 30);
        // The node card draws its texts itself: its row grows with them.
        auto *node = m_view->findChild<pages::dashboard::NodeCard *>();
        QVERIFY(node && node->isVisible());
        const int nodeHeight = node->height();
        m_container->update(state::themeSettingProvider, [](config::ThemeProps t) {
            t.textScale.enable = true;
            t.textScale.scale = 1.4;
            return t;
        });
        settle();
        QCOMPARE(widgets::KitTheme::instance().textScale(), 1.4);
        QVERIFY2(node->height() >= nodeHeight + 12, qPrintable(u"node card %1 px, was %2"_s.arg(node->height()).arg(nodeHeight)));
        QStringList left;
        for (QWidget *w : liveWidgets(m_view.get())) {
            const auto it = before.constFind(w);
            if (it == before.constEnd())
                continue;
            const int now = QFontInfo(w->font()).pixelSize();
            if (now < *it * 1.2)
                left << describe(w) + u": %1 px, was %2: "_s.arg(now).arg(*it) + shownText(w);
        }
        QVERIFY2(noneLeft(left), qPrintable(u"%1 left from before"_s.arg(left.size())));
    }

    // The login page's check boxes in the dark scheme: each box stands out
    // from the surface behind it (the toolkit's own is black on near-black).
    void loginCheckBoxesShowInDark()
    {
        config::Config config;
        config.themeProps.themeMode = config::ThemeMode::dark;
        QList<state::Override> overrides
            = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
        overrides.append(state::configOverrides(config));
        overrides.append(app::navigationItemsOverride());
        m_container = std::make_unique<state::ProviderContainer>(overrides);
        controller::AppServices services;
        services.container = m_container.get();
        controller::setAppServices(services);
        m_view = std::make_unique<app::AppView>(*m_container);
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->resize(680, 580);
        m_view->show();
        QVERIFY(widgets::replaceAllWithNamedRoute(widgets::routes::login()));
        settle();
        QVERIFY(widgets::KitTheme::instance().isDark());
        const QList<QCheckBox *> boxes = m_view->findChildren<QCheckBox *>();
        QCOMPARE(boxes.size(), 2);
        const QImage shot = m_view->grab().toImage();
        for (QCheckBox *box : boxes) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QRect inView(box->mapTo(m_view.get(), indicator.topLeft()), indicator.size());
            const QColor surface = shot.pixelColor(inView.left() - 2 >= 0 ? inView.left() - 2 : 0, inView.center().y());
            int standing = 0;
            for (int x = inView.left(); x <= inView.right(); ++x) {
                for (int y = inView.top(); y <= inView.bottom(); ++y)
                    standing += std::abs(shot.pixelColor(x, y).lightness() - surface.lightness()) > 60 ? 1 : 0;
            }
            QVERIFY2(standing >= indicator.width(), qPrintable(box->objectName() + u": %1 pixels stand out"_s.arg(standing)));
        }
    }

    // Russian: no open view shows an English text of the catalogue.
    void languageReachesEveryOpenView()
    {
        openEverything();
        const QSet<QString> english = englishOnlyTexts();
        QVERIFY(english.size() > 300);
        int englishBefore = 0;
        for (QWidget *w : liveWidgets(m_view.get()))
            englishBefore += english.contains(shownText(w)) ? 1 : 0;
        QVERIFY(englishBefore > 20);
        m_container->update(state::appSettingProvider, [](config::AppSettingProps s) {
            s.locale = u"ru"_s;
            return s;
        });
        settle();
        QCOMPARE(l10n::currentLocaleName(), u"ru"_s);
        QStringList left;
        for (QWidget *w : liveWidgets(m_view.get())) {
            const QString text = shownText(w);
            if (english.contains(text))
                left << describe(w) + u": "_s + text;
            if (!w->windowTitle().isEmpty() && english.contains(w->windowTitle()))
                left << describe(w) + u" title: "_s + w->windowTitle();
        }
        QVERIFY2(noneLeft(left), qPrintable(u"%1 left from before"_s.arg(left.size())));
    }
};

QTEST_MAIN(TstLiveChanges)
#include "tst_live_changes.moc"

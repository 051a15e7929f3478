/*
 * Shows the developer page: the developer mode switch and below it a group of options for logging,
 * tests and clean-up. Callbacks only store values or start actions; a change of the watched
 * settings makes the page build its whole content anew from the providers, so no widget is updated
 * in place. Longer actions run as detached coroutines, where a function set in developerActions()
 * goes before the application controller's method and standard exceptions end as a warning. The
 * first content widget must be in its layout before rebuild() runs, since each rebuild finds that
 * layout through the widget it replaces.
 */
#include "pages/settings/DeveloperPage.h"

#include "base/Format.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/Texts.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace tv::pages::settings {

namespace {

constexpr char32_t logLevelGlyph = 0xE868; // bug_report

// Gives a copy of the record, so what a caller reads from it stays consistent even when the
// provider changes meanwhile.
config::AppSettingProps settings()
{
    return settingsContainer().read(state::appSettingProvider);
}

// The pointer to member picks the flag, so one function serves each switch of this page. Field and
// value are captured by copy, and the other settings pass through unchanged.
void storeSetting(bool config::AppSettingProps::*field, bool value)
{
    settingsContainer().update(state::appSettingProvider, [field, value](config::AppSettingProps s) {
        s.*field = value;
        return s;
    });
}

// The function is taken by value so that the coroutine keeps its own copy while suspended, even if
// the shared actions are replaced in the meantime. With neither an action nor an application
// controller the task ends without doing anything.
QCoro::Task<> runAction(std::function<QCoro::Task<>()> action, QCoro::Task<> (controller::AppController::*fallback)())
{
    if (action) {
        co_await action();
        co_return;
    }
    if (controller::AppController *app = controller::appServices().app)
        co_await (app->*fallback)();
}

// Runs a task to its end, keeping what it raises out of the event loop.
QCoro::Task<> guarded(QCoro::Task<> task)
{
    // Callers detach the returned task, so nobody waits for it who could handle an error. The
    // handler covers types derived from std::exception.
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning("developer page: %s", error.what());
    }
}

// A filled card with rounded corners around one row.
class RowCard : public QWidget
{
public:
    RowCard(QWidget *row, double radius)
        : m_radius(radius)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        // Adding the row to the layout makes the card its parent, so the row is destroyed together
        // with the card.
        l->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // The colour is looked up at each paint, so a repaint after a theme change is enough to
        // show the new palette.
        p.fillPath(path, widgets::KitTheme::instance().palette().surfaceContainer);
    }

private:
    double m_radius;
};

// The group: clipped to well-rounded corners.
class RoundedGroup : public QWidget
{
protected:
    // The mask is in widget pixels and has to be made anew for each size. Unlike a painted
    // background it also cuts the child cards, which is what rounds the outer corners of the first
    // and last row.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

DeveloperActions &developerActions()
{
    // One instance for the whole program, created at the first call. It is returned as a mutable
    // reference, so that a function can be set in place of the controller's method.
    static DeveloperActions actions;
    return actions;
}

void collectUnusedFiles(const QString &directory, const QSet<qint64> &keep, QStringList &result)
{
    // Appends to the result and keeps what is already in it, so several directories can be
    // gathered into one list.
    result += controller::leftoverFiles(directory, keep);
}

QString generateRandomText()
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QRandomGenerator random(QRandomGenerator::global()->generate());
    // bounded(181) gives 0 to 180, so the text is 20 to 200 characters long.
    const int length = 20 + int(random.bounded(181));
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        // An even chance for each character between the 62 letters and digits and the range from
        // 0x4E00 to 0x9FA5 (0x4E00 + 20901). That range lies below the surrogates, so one QChar is
        // always one complete character.
        if (random.bounded(2) == 1)
            text.append(letters.at(int(random.bounded(letters.size()))));
        else
            text.append(QChar(char16_t(0x4E00 + random.bounded(20902))));
    }
    return text;
}

void runLogsTest(state::ProviderContainer &container)
{
    // One publication for the whole burst: the list ends with the same 1,000
    // entries as 1,000 single adds, without 1,000 redraws of the logs page.
    FixedList<core::Log> logs = container.read(state::logsProvider);
    for (int i = 0; i < 1000; ++i) {
        core::Log log;
        log.logLevel = LogLevel::info;
        log.payload = QStringLiteral("[") + QString::number(i) + QStringLiteral("]") + generateRandomText();
        log.dateTime = nowTimestampText();
        logs.add(std::move(log));
    }
    // Nothing between the read and this call suspends, so an entry logged on the same thread
    // cannot arrive in between and be overwritten.
    container.set(state::logsProvider, FixedList<core::Log>(logs));
}

QWidget *buildCardSection(const QList<QWidget *> &rows, const QString &title)
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without rows the header is left out, but the group is still created, so the section is a
    // valid empty widget.
    if (!rows.isEmpty())
        column->addWidget(new widgets::ListHeader(title));
    auto *group = new RoundedGroup;
    group->setObjectName(QStringLiteral("cardGroup"));
    auto *groupColumn = new QVBoxLayout(group);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    groupColumn->setSpacing(2);
    for (QWidget *row : rows)
        groupColumn->addWidget(new RowCard(row, 4));
    // The side margins sit outside the group. Inside it they would lie within the mask, and the
    // rounded corners would miss the cards.
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(group);
    column->addLayout(inset);
    return section;
}

DeveloperPage::DeveloperPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("developerPage"));
    auto *body = new QWidget;
    new QVBoxLayout(body);
    body->layout()->setContentsMargins(0, 16, 0, 16);
    // An empty placeholder that gives the first rebuild() something to replace. It has to be in
    // the body's layout before anything below can call rebuild().
    m_content = new QWidget;
    body->layout()->addWidget(m_content);
    static_cast<QVBoxLayout *>(body->layout())->addStretch(1);
    settingsFrame(
        this, [] { return texts().developerMode(); }, body);
    widgets::retranslate(this, [this] { rebuild(); });
    state::ProviderContainer &c = settingsContainer();
    // One listener for each flag, so that changes to other application settings do not rebuild the
    // page.
    for (bool config::AppSettingProps::*field : { &config::AppSettingProps::developerMode, &config::AppSettingProps::openLogs })
        c.listen(state::select(state::appSettingProvider, [field](const config::AppSettingProps &s) { return s.*field; }), this,
                 [this](const std::optional<bool> &, const bool &) { rebuild(); });
    // The log level is a field of the core patch and not of the application settings, hence a
    // listener on another provider.
    c.listen(state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.logLevel; }), this,
             [this](const std::optional<LogLevel> &, const LogLevel &) { rebuild(); });
}

void DeveloperPage::rebuild()
{
    const config::AppSettingProps s = settings();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    widgets::SwitchDelegate mode;
    mode.value = s.developerMode;
    mode.onChanged = [](bool value) { storeSetting(&config::AppSettingProps::developerMode, value); };
    widgets::ListItemOptions modeRow;
    modeRow.title = texts().developerMode();
    modeRow.delegate = mode;
    auto *modeItem = new widgets::ListItem(modeRow);
    modeItem->setObjectName(QStringLiteral("developerModeRow"));
    auto *modeCard = new QHBoxLayout;
    modeCard->setContentsMargins(16, 0, 16, 0);
    // This card stands outside the group, so it has no mask to round it and paints the full radius
    // of 16 itself, where grouped cards use 4.
    modeCard->addWidget(new RowCard(modeItem, 16));
    column->addLayout(modeCard);

    QList<QWidget *> rows;
    auto add = [&rows](widgets::ListItemOptions o) {
        auto *item = new widgets::ListItem(std::move(o));
        // All options share one object name; optionTitles() and option() collect them by it. The
        // developer mode row has a different name and is therefore not among them.
        item->setObjectName(QStringLiteral("developerOption"));
        rows.append(item);
    };
    {
        widgets::SwitchDelegate logs;
        logs.value = s.openLogs;
        logs.onChanged = [](bool value) { storeSetting(&config::AppSettingProps::openLogs, value); };
        widgets::ListItemOptions o;
        o.title = texts().logcat();
        o.subtitle = texts().logcatDesc();
        o.delegate = logs;
        add(o);
    }
    {
        const LogLevel level = settingsContainer().read(state::patchClashConfigProvider).logLevel;
        widgets::OptionsDelegate levels;
        levels.title = texts().logLevel();
        levels.titleBuilder = [] { return texts().logLevel(); };
        // Options and current value are both stored texts, so the dialog compares like with like,
        // and enumFromStoredText() turns the choice back into the enum.
        for (LogLevel l : enumValues<LogLevel>())
            levels.options.append(enumStoredText(l));
        levels.value = enumStoredText(level);
        levels.textBuilder = [](const QVariant &v) { return v.toString(); };
        // A dismissed dialog changes nothing.
        levels.onChanged = [](const std::optional<QVariant> &choice) {
            if (!choice)
                return;
            const LogLevel chosen = enumFromStoredText<LogLevel>(choice->toString());
            settingsContainer().update(state::patchClashConfigProvider, [chosen](config::ClashConfig c) {
                c.logLevel = chosen;
                return c;
            });
        };
        widgets::ListItemOptions o;
        o.leadingIcon = logLevelGlyph;
        o.title = texts().logLevel();
        o.subtitle = enumStoredText(level);
        o.delegate = levels;
        add(o);
    }
    {
        widgets::ListItemOptions o;
        o.title = texts().messageTest();
        o.onTap = [] { settingsGlobal().showMessage(texts().messageTestTip()); };
        add(o);
    }
    {
        widgets::ListItemOptions o;
        o.title = texts().logsTest();
        o.onTap = [] { runLogsTest(settingsContainer()); };
        add(o);
    }
    // Tested at each rebuild: in other builds the row does not exist, and option() returns null
    // for its title.
    if (settingsGlobal().isPreRelease) {
        widgets::ListItemOptions o;
        o.title = texts().crashTest();
        // The action is looked up at the tap and not when the row is built, so one set after the
        // page was opened is still used.
        o.onTap
            = [] { detach(guarded(runAction(developerActions().forceCrashCore, &controller::AppController::forceCrashCore))); };
        add(o);
    }
    {
        widgets::ListItemOptions o;
        o.title = texts().clearData();
        o.onTap = [] { detach(guarded(runAction(developerActions().clearAllData, &controller::AppController::clearAllData))); };
        add(o);
    }
    {
        widgets::ListItemOptions o;
        o.title = texts().pruneCache();
        o.onTap = [this] { prune(); };
        add(o);
    }
    column->addWidget(buildCardSection(rows, texts().options()));

    // Taken from the old content while that is still in place. The swap keeps the position above
    // the stretch, and replaceWidget() leaves the old layout item to be freed here.
    auto *layout = static_cast<QVBoxLayout *>(m_content->parentWidget()->layout());
    delete layout->replaceWidget(m_content, content);
    m_content->hide();
    // A switch inside the old content may have set off this rebuild, so its widgets have to live
    // until control is back in the event loop; until then they are only hidden.
    m_content->deleteLater();
    m_content = content;
}

void DeveloperPage::prune()
{
    // The lambda captures nothing on purpose of lifetime: its closure ends with prune(), while the
    // coroutine may still be waiting for the dialog, and captures would then be gone.
    auto run = []() -> QCoro::Task<> {
        // The core deletes the files: while it is down nothing can be pruned.
        if (settingsContainer().read(state::coreStatusProvider) != CoreStatus::connected) {
            settingsGlobal().showMessage(texts().pruneCacheCoreDown());
            co_return;
        }
        const QString question = texts().pruneCacheTip();
        const std::optional<bool> answer = co_await settingsGlobal().showConfirmDialog(question);
        // The answer can be yes, no or none at all; only a definite yes goes on to the clean-up.
        if (answer != std::optional<bool>(true))
            co_return;
        co_await guarded(runAction(developerActions().cleanUnusedFiles, &controller::AppController::cleanUnusedFiles));
    };
    detach(run());
}

QStringList DeveloperPage::optionTitles() const
{
    QStringList out;
    for (auto *item : m_content->findChildren<widgets::ListItem *>(QStringLiteral("developerOption")))
        out.append(item->titleLabel()->text());
    return out;
}

// Compares with the title as shown, so the caller has to pass the text in the current language.
// The first match is returned, or null; the pointer is good until the next rebuild replaces the
// rows.
widgets::ListItem *DeveloperPage::option(const QString &title) const
{
    for (auto *item : m_content->findChildren<widgets::ListItem *>(QStringLiteral("developerOption"))) {
        if (item->titleLabel()->text() == title)
            return item;
    }
    return nullptr;
}

widgets::ListItem *DeveloperPage::developerModeRow() const
{
    // As with option(), a rebuild replaces this row, so look it up again after a setting has
    // changed.
    return m_content->findChild<widgets::ListItem *>(QStringLiteral("developerModeRow"));
}

QWidget *buildDeveloperPage(QWidget *parent)
{
    auto *page = new DeveloperPage;
    // A null parent is allowed and leaves a top-level widget that the caller owns.
    page->setParent(parent);
    return page;
}

} // namespace tv::pages::settings

/*
 * Builds the setting rows and the scrolling list that holds them. A watched row selects one value
 * of a provider record; the container hands that value to the row's build function, which
 * describes a list item, and WatchedRow swaps the new item in. Input goes the other way: a
 * delegate's callback passes a change to the container, which applies it to a copy of the record,
 * and the row follows through its selection, so no callback touches its own widget. The hosts and
 * bypass rows show fixed texts and read their data when their editor opens. configContainer()
 * throws without a container, so the application services must be filled before a watched row is
 * built.
 */
#include "pages/settings/ConfigRows.h"

#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/settings/ConfigPages.h"
#include "pages/settings/PortsDialog.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/Editors.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::pages::settings {

using widgets::InputDelegate;
using widgets::ListItemOptions;
using widgets::OpenDelegate;
using widgets::OptionsDelegate;
using widgets::SwitchDelegate;

namespace {

// The editors' side sheets on wide windows: 400 wide, no dimmed barrier.
constexpr double editorSheetWidth = 400;

// Runs the change on a by-value copy of the record and returns that copy, so fields the change
// does not touch keep their current values. The lambda holds the change by reference, and callers
// pass lambdas that refer to their own locals: both rely on the container running it before
// update() returns.
template<typename F> void updatePatch(F &&change)
{
    configContainer().update(state::patchClashConfigProvider, [&change](config::ClashConfig c) {
        change(c);
        return c;
    });
}

// The same copy, change and return for the network record. bypassDomainRow() passes a lambda that
// refers to a local list, so this change too must run during the call.
template<typename F> void updateNetwork(F &&change)
{
    configContainer().update(state::networkSettingProvider, [&change](config::NetworkProps p) {
        change(p);
        return p;
    });
}

// The VPN record has its own provider, so a change here leaves the network record's system proxy
// flag alone.
template<typename F> void updateVpn(F &&change)
{
    configContainer().update(state::vpnSettingProvider, [&change](config::VpnProps p) {
        change(p);
        return p;
    });
}

// A switch row over one bool read from (and written into) the patch.
QWidget *patchSwitchRow(const QString &name, QString title, QString subtitle, bool (*read)(const config::ClashConfig &),
                        void (*write)(config::ClashConfig &, bool))
{
    // The read and write parameters are plain function pointers, so the lambdas given for them
    // cannot capture anything. That lets the row's callbacks keep copies of them for as long as
    // the row lives, with no lifetime to watch.
    return watchedRow<config::ClashConfig, bool>(
        name, state::select(state::patchClashConfigProvider, read), [title, subtitle, write](const bool &value) {
            ListItemOptions o;
            o.title = title;
            o.subtitle = subtitle;
            // The outer callback outlives this call and therefore copies the write function; the
            // inner one may use references because it is finished when updatePatch() returns.
            o.delegate
                = SwitchDelegate { value, [write](bool next) { updatePatch([&](config::ClashConfig &c) { write(c, next); }); } };
            return o;
        });
}

QWidget *networkSwitchRow(const QString &name, QString title, std::optional<QString> subtitle,
                          bool (*read)(const config::NetworkProps &), void (*write)(config::NetworkProps &, bool))
{
    // The subtitle is optional here, unlike in the other two switch helpers: std::nullopt is
    // passed on as it is, for a row with a title alone, as in autoSetSystemDnsRow().
    return watchedRow<config::NetworkProps, bool>(
        name, state::select(state::networkSettingProvider, read), [title, subtitle, write](const bool &value) {
            ListItemOptions o;
            o.title = title;
            o.subtitle = subtitle;
            o.delegate = SwitchDelegate { value, [write](bool next) {
                                             updateNetwork([&](config::NetworkProps &p) { write(p, next); });
                                         } };
            return o;
        });
}

QWidget *vpnSwitchRow(const QString &name, QString title, QString subtitle, bool (*read)(const config::VpnProps &),
                      void (*write)(config::VpnProps &, bool))
{
    // Reads and writes must use the same provider. A row that selected from one record and wrote
    // to another would store the new value but never be rebuilt with it.
    return watchedRow<config::VpnProps,
                      bool>(name, state::select(state::vpnSettingProvider, read), [title, subtitle, write](const bool &value) {
        ListItemOptions o;
        o.title = title;
        o.subtitle = subtitle;
        o.delegate = SwitchDelegate { value, [write](bool next) { updateVpn([&](config::VpnProps &p) { write(p, next); }); } };
        return o;
    });
}

// Turns the map into the list of pairs that the map editor takes, in the order in which the map is
// iterated. hostsRow() does the reverse when the editor returns.
QList<std::pair<QString, QString>> entriesOf(const OrderedMap<QString, QString> &map)
{
    QList<std::pair<QString, QString>> entries;
    for (const auto &e : map)
        entries.append({ e.first, e.second });
    return entries;
}

} // namespace

// ---- services

state::ProviderContainer &configContainer()
{
    // The result is a reference, so a missing container has to be caught here, before the pointer
    // is dereferenced.
    state::ProviderContainer *c = controller::appServices().container;
    if (!c)
        throw std::logic_error("the configuration pages need a provider container");
    return *c;
}

state::UserMessages *configMessages()
{
    // Passed on unchecked, unlike the container: the result is null when no message service is
    // set, and the caller has to test for that.
    return controller::appServices().messages;
}

// ---- the row holder

WatchedRow::WatchedRow(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    // The name goes to the holder and not to the list item inside it, so a lookup by name finds
    // the same widget however often the item is replaced.
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Puts a new list item in the place of the current one. This can be reached from a callback of the
// current item (a switch stores its value and the container notifies the row), so the old item
// must not be destroyed on the spot.
void WatchedRow::show(ListItemOptions options)
{
    auto *next = new widgets::ListItem(std::move(options));
    // The tracked pointer is null on the first call, and also after the item was destroyed
    // elsewhere; in both cases the new item is simply added.
    if (m_item) {
        // replaceWidget() gives back the layout item of the old widget and leaves it to the caller
        // to free. The delete removes that small wrapper, not the widget itself.
        delete layout()->replaceWidget(m_item, next);
        // The old item remains a child of this row until the event loop deletes it. Without hide()
        // it would stay visible, outside the layout, under or over its successor.
        m_item->hide();
        m_item->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    m_item = next;
    ++m_builds;
}

// ---- the list

ItemListView::ItemListView(QList<std::function<QWidget *()>> entries, QWidget *parent)
    : QScrollArea(parent)
    , m_entries(std::move(entries))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 16);
    m_column->setSpacing(0);
    // The stretch stays the last element of the column and keeps a short list at the top. Rows are
    // therefore inserted at count() - 1, just before it.
    m_column->addStretch(1);
    setWidget(content);
    // A larger value means the user scrolled towards rows not yet built. The range changes when
    // rows are added or the view is resized, which can call for more rows too.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ItemListView::fill);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &ItemListView::fill);
    // A first screen's worth, so that a page is complete before it is shown.
    fill();
}

// Builds entries in order until their summed height reaches the wanted depth, and continues from
// m_built on the next call. Calling it again when nothing is missing costs one comparison, so it
// can hang on scroll, show and resize events alike.
void ItemListView::fill()
{
    // The visible part and a little more, so that a scroll step finds rows.
    const int wanted = verticalScrollBar()->value() + std::max(viewport()->height(), 300) + 100;
    // The minimum of 300 stands in for a viewport that has no useful height yet, as in the
    // constructor. With a viewport of 200 at scroll position 0, wanted is 300 + 100 = 400; rows 72
    // high reach 360 after five, so a sixth is built and the loop stops at 432.
    while (m_built < m_entries.size() && m_builtHeight < wanted) {
        QWidget *entry = m_entries.at(m_built)();
        // The index moves on before the widget enters the layout, so a fill() set off by that
        // insertion would take the next entry and not build this one twice.
        ++m_built;
        // An entry may return null to show nothing. It still counts as built, so builtCount() can
        // be larger than the number of rows in the column.
        if (!entry)
            continue;
        m_column->insertWidget(m_column->count() - 1, entry);
        // A widget without a usable size hint reports a height of -1; counting at least 1 keeps
        // the sum from shrinking. The sum uses the hints at build time and is not corrected when a
        // row later changes its height.
        m_builtHeight += std::max(entry->sizeHint().height(), 1);
    }
}

// Leaves m_builtHeight as it is: afterwards m_built equals the number of entries, and that alone
// ends the loop of any later fill().
void ItemListView::buildAll()
{
    while (m_built < m_entries.size()) {
        QWidget *entry = m_entries.at(m_built)();
        ++m_built;
        if (entry)
            m_column->insertWidget(m_column->count() - 1, entry);
    }
}

void ItemListView::showEvent(QShowEvent *event)
{
    // The base class goes first, as fill() reads the viewport and the scroll bar. The height can
    // now be greater than the one the constructor worked with.
    QScrollArea::showEvent(event);
    fill();
}

void ItemListView::resizeEvent(QResizeEvent *event)
{
    // QScrollArea brings its scroll bars up to date here, so fill() has to come after it to see
    // the new position and height.
    QScrollArea::resizeEvent(event);
    fill();
}

ItemListView *buildItemListView(QList<std::function<QWidget *()>> entries)
{
    return new ItemListView(std::move(entries));
}

ItemListView *buildItemListView(const QList<QWidget *> &rows)
{
    QList<std::function<QWidget *()>> entries;
    // The widgets exist already, so only their insertion into the column is put off. Each function
    // hands out the same pointer whenever it is called, which works because m_built never goes
    // back and no entry is taken twice.
    for (QWidget *row : rows)
        entries.append([row] { return row; });
    return new ItemListView(std::move(entries));
}

// ---- validation

bool isUrl(const QString &text)
{
    static const QRegularExpression pattern(u"^(http|https|ftp)://"_s);
    return pattern.match(text).hasMatch();
}

// Returns the message to show, or std::nullopt when the text can be stored. Both the input dialog
// and the row's change callback use it, so the two cannot disagree about what is valid.
std::optional<QString> keepAliveError(const QString &text)
{
    const QString label = texts().interval();
    if (text.isEmpty())
        return texts().emptyTip(label);
    bool ok = false;
    // Parsed as 64 bits so that the range test below can tell a number that is too large from text
    // that is no number. "3000000000" parses and is then refused as above 2147483647; "1.5" and a
    // number beyond 64 bits fail here already.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        return texts().numberTip(label);
    // The core takes the interval as a duration: 0 or less gives no keep-alive
    // probes at all, and a value past an int does not fit the stored field.
    if (value <= 0 || value > std::numeric_limits<int>::max())
        return texts().positiveNumberTip(label);
    return std::nullopt;
}

std::optional<QString> testUrlError(const QString &text)
{
    const QString label = texts().testUrl();
    // An empty text would also fail isUrl(); testing it first gives the user the more fitting
    // message.
    if (text.isEmpty())
        return texts().emptyTip(label);
    if (!isUrl(text))
        return texts().urlTip(label);
    return std::nullopt;
}

// ---- the basic page's rows

QWidget *keepAliveIntervalRow()
{
    return watchedRow<config::ClashConfig, int>(
        u"keepAliveIntervalRow"_s,
        state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.keepAliveInterval; }),
        [](const int &value) {
            ListItemOptions o;
            o.title = texts().keepAliveIntervalDesc();
            o.subtitle = QString::number(value) + u" "_s + texts().seconds();
            InputDelegate d;
            d.title = texts().keepAliveIntervalDesc();
            d.value = QString::number(value);
            d.suffixText = texts().seconds();
            d.resetValue = u"30"_s;
            d.validator = keepAliveError;
            // The callback gets no value when there is nothing to store. The validator runs again
            // here because what is written goes straight into the record, whatever way the text
            // came.
            d.onChanged = [](const std::optional<QString> &text) {
                if (!text || keepAliveError(*text))
                    return;
                // toInt() needs no check of its own: keepAliveError() has already limited the
                // number to 1 up to the largest int.
                const int interval = text->toInt();
                updatePatch([interval](config::ClashConfig &c) { c.keepAliveInterval = interval; });
            };
            o.delegate = d;
            return o;
        });
}

QWidget *testUrlRow()
{
    return watchedRow<config::AppSettingProps, QString>(
        u"testUrlRow"_s, state::select(state::appSettingProvider, [](const config::AppSettingProps &p) { return p.testUrl; }),
        [](const QString &value) {
            ListItemOptions o;
            o.title = texts().testUrl();
            o.subtitle = value;
            InputDelegate d;
            d.title = texts().testUrl();
            d.value = value;
            // Taken from a default-constructed record, so the reset follows the default of that
            // type without a second copy of the address here.
            d.resetValue = config::AppSettingProps().testUrl;
            d.validator = testUrlError;
            d.onChanged = [](const std::optional<QString> &text) {
                if (!text || testUrlError(*text))
                    return;
                // Replaces the URL in the application settings, not in the core patch that most
                // rows around it edit, so updatePatch() cannot be used.
                configContainer().update(state::appSettingProvider, [url = *text](config::AppSettingProps p) {
                    p.testUrl = url;
                    return p;
                });
            };
            o.delegate = d;
            return o;
        });
}

QWidget *portRow()
{
    return watchedRow<config::ClashConfig, int>(
        u"portRow"_s, state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.mixedPort; }),
        [](const int &value) {
            ListItemOptions o;
            o.title = texts().port();
            o.subtitle = QString::number(value);
            // The tap opens the dialog and stores nothing itself. The number in the subtitle
            // changes when mixedPort does, through the selection above.
            o.onTap = [] { showPortsDialog(nullptr); };
            return o;
        });
}

QWidget *hostsRow()
{
    // The row shows fixed texts; only the editor reads the map, when it opens.
    ListItemOptions o;
    o.title = u"Hosts"_s;
    o.subtitle = texts().hostsDesc();
    OpenDelegate d;
    d.pageView = [] {
        // Read when the editor opens and not when the row is built, so the editor starts from the
        // hosts stored at that moment.
        const auto hosts = configContainer().read(state::patchClashConfigProvider).hosts;
        return widgets::makeMapInputPage(u"Hosts"_s, entriesOf(hosts));
    };
    d.width = editorSheetWidth;
    // No result leaves the stored map as it is. Otherwise the map is built anew from the returned
    // pairs and replaces the old one whole, which is how an entry removed in the editor
    // disappears.
    d.onChanged = [](const widgets::RouteResult &result) {
        if (!result)
            return;
        OrderedMap<QString, QString> hosts;
        for (const QVariant &pair : result->toList()) {
            // Each returned element is a list of key and value. value(0) and value(1) give an
            // empty string when a part is missing, where an index would run past the end.
            const QStringList kv = pair.toStringList();
            hosts.insert(kv.value(0), kv.value(1));
        }
        updatePatch([&hosts](config::ClashConfig &c) { c.hosts = hosts; });
    };
    o.delegate = d;
    // The holder gives this unwatched row the same object name and layout as the others; show()
    // runs once and its build count stays at 1.
    auto *row = new WatchedRow(u"hostsRow"_s);
    row->show(o);
    return row;
}

QWidget *ipv6Row()
{
    return patchSwitchRow(
        u"ipv6Row"_s, u"IPv6"_s, texts().ipv6Desc(), [](const config::ClashConfig &c) { return c.ipv6; },
        [](config::ClashConfig &c, bool v) { c.ipv6 = v; });
}

QWidget *allowLanRow()
{
    return patchSwitchRow(
        u"allowLanRow"_s, texts().allowLan(), texts().allowLanDesc(), [](const config::ClashConfig &c) { return c.allowLan; },
        [](config::ClashConfig &c, bool v) { c.allowLan = v; });
}

QWidget *unifiedDelayRow()
{
    return patchSwitchRow(
        u"unifiedDelayRow"_s, texts().unifiedDelay(), texts().unifiedDelayDesc(),
        [](const config::ClashConfig &c) { return c.unifiedDelay; }, [](config::ClashConfig &c, bool v) { c.unifiedDelay = v; });
}

QWidget *appendSystemDnsRow()
{
    // This switch belongs to the network record although its neighbours on the page edit the core
    // patch.
    return networkSwitchRow(
        u"appendSystemDnsRow"_s, texts().appendSystemDns(), texts().appendSystemDnsTip(),
        [](const config::NetworkProps &p) { return p.appendSystemDns; },
        [](config::NetworkProps &p, bool v) { p.appendSystemDns = v; });
}

QWidget *findProcessRow()
{
    // A two-state switch over a mode: any mode other than always shows as off, and switching
    // writes either always or off.
    return patchSwitchRow(
        u"findProcessRow"_s, texts().findProcessMode(), texts().findProcessModeDesc(),
        [](const config::ClashConfig &c) { return c.findProcessMode == FindProcessMode::always; },
        [](config::ClashConfig &c, bool v) { c.findProcessMode = v ? FindProcessMode::always : FindProcessMode::off; });
}

QWidget *tcpConcurrentRow()
{
    return patchSwitchRow(
        u"tcpConcurrentRow"_s, texts().tcpConcurrent(), texts().tcpConcurrentDesc(),
        [](const config::ClashConfig &c) { return c.tcpConcurrent; },
        [](config::ClashConfig &c, bool v) { c.tcpConcurrent = v; });
}

QWidget *geodataLoaderRow()
{
    // On stands for memconservative and off for standard; the record keeps the enum, so the bool
    // exists only between the row and its two functions.
    return patchSwitchRow(
        u"geodataLoaderRow"_s, texts().geodataLoader(), texts().geodataLoaderDesc(),
        [](const config::ClashConfig &c) { return c.geodataLoader == GeodataLoader::memconservative; },
        [](config::ClashConfig &c, bool v) { c.geodataLoader = v ? GeodataLoader::memconservative : GeodataLoader::standard; });
}

QWidget *externalControllerRow()
{
    // The controller answers on 127.0.0.1:9090 without a secret (peers such as
    // web dashboards connect there as they are): while it is open the row says
    // that any local program can then drive the core.
    return watchedRow<config::ClashConfig, bool>(
        u"externalControllerRow"_s,
        state::select(state::patchClashConfigProvider,
                      [](const config::ClashConfig &c) { return c.externalController == ExternalControllerStatus::open; }),
        [](const bool &open) {
            ListItemOptions o;
            o.title = texts().externalController();
            // The build function runs again when the watched flag flips, so the second line comes
            // and goes together with the switch.
            o.subtitle = open ? texts().externalControllerDesc() + u"\n"_s + texts().externalControllerOpenTip()
                              : texts().externalControllerDesc();
            o.delegate = SwitchDelegate { open, [](bool next) {
                                             updatePatch([next](config::ClashConfig &c) {
                                                 c.externalController
                                                     = next ? ExternalControllerStatus::open : ExternalControllerStatus::close;
                                             });
                                         } };
            return o;
        });
}

QList<QWidget *> basicConfigRows()
{
    // Every row is created right here, in page order, and belongs to the caller. Each call makes a
    // fresh set, so widgets are not shared between two pages.
    return { keepAliveIntervalRow(),
             testUrlRow(),
             portRow(),
             hostsRow(),
             ipv6Row(),
             allowLanRow(),
             unifiedDelayRow(),
             appendSystemDnsRow(),
             findProcessRow(),
             tcpConcurrentRow(),
             geodataLoaderRow(),
             externalControllerRow() };
}

// ---- TUN, system proxy, VPN

QWidget *tunRow()
{
    // Shows the stored flag; a refused administrator prompt puts that flag
    // back off (the shell's privilege step), so the row follows the real state.
    return patchSwitchRow(
        u"tunRow"_s, texts().tun(), texts().tunDesc(), [](const config::ClashConfig &c) { return c.tun.enable; },
        [](config::ClashConfig &c, bool v) { c.tun.enable = v; });
}

QWidget *stackModeRow()
{
    return watchedRow<config::ClashConfig, TunStack>(
        u"stackModeRow"_s,
        state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.tun.stack; }),
        [](const TunStack &stack) {
            ListItemOptions o;
            o.title = texts().stackMode();
            o.subtitle = enumName(stack);
            OptionsDelegate d;
            d.title = texts().stackMode();
            // Enum values pass through the dialog as ints inside QVariant. The options and the
            // current value have to use the same form to be comparable, and textBuilder and
            // onChanged cast them back.
            for (TunStack s : { TunStack::gvisor, TunStack::system, TunStack::mixed })
                d.options.append(QVariant::fromValue(int(s)));
            d.value = QVariant::fromValue(int(stack));
            d.textBuilder = [](const QVariant &v) { return enumName(TunStack(v.toInt())); };
            d.onChanged = [](const std::optional<QVariant> &chosen) {
                if (!chosen)
                    return;
                const auto next = TunStack(chosen->toInt());
                updatePatch([next](config::ClashConfig &c) { c.tun.stack = next; });
            };
            o.delegate = d;
            return o;
        });
}

QWidget *systemProxyRow()
{
    // Uses the same texts as vpnSystemProxyRow() but another record: this flag is in the network
    // settings, that one in the VPN settings.
    return networkSwitchRow(
        u"systemProxyRow"_s, texts().systemProxy(), texts().systemProxyDesc(),
        [](const config::NetworkProps &p) { return p.systemProxy; }, [](config::NetworkProps &p, bool v) { p.systemProxy = v; });
}

QWidget *bypassDomainRow()
{
    ListItemOptions o;
    o.title = texts().bypassDomain();
    o.subtitle = texts().bypassDomainDesc();
    OpenDelegate d;
    d.pageView = [] {
        // As with the hosts, the list is read when the editor opens, and the list it returns
        // replaces the stored one whole.
        const QStringList list = configContainer().read(state::networkSettingProvider).bypassDomain;
        return widgets::makeListInputPage(texts().bypassDomain(), list);
    };
    d.width = editorSheetWidth;
    d.onChanged = [](const widgets::RouteResult &result) {
        if (!result)
            return;
        const QStringList list = result->toStringList();
        updateNetwork([&list](config::NetworkProps &p) { p.bypassDomain = list; });
    };
    o.delegate = d;
    auto *row = new WatchedRow(u"bypassDomainRow"_s);
    row->show(o);
    return row;
}

QWidget *autoSetSystemDnsRow()
{
    return networkSwitchRow(
        u"autoSetSystemDnsRow"_s, texts().autoSetSystemDns(), std::nullopt,
        [](const config::NetworkProps &p) { return p.autoSetSystemDns; },
        [](config::NetworkProps &p, bool v) { p.autoSetSystemDns = v; });
}

QWidget *vpnEnableRow()
{
    return vpnSwitchRow(
        u"vpnEnableRow"_s, u"VPN"_s, texts().vpnEnableDesc(), [](const config::VpnProps &p) { return p.enable; },
        [](config::VpnProps &p, bool v) { p.enable = v; });
}

QWidget *vpnSystemProxyRow()
{
    return vpnSwitchRow(
        u"vpnSystemProxyRow"_s, texts().systemProxy(), texts().systemProxyDesc(),
        [](const config::VpnProps &p) { return p.systemProxy; }, [](config::VpnProps &p, bool v) { p.systemProxy = v; });
}

} // namespace tv::pages::settings

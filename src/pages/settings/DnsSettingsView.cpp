/*
 * Builds the rows that edit the DNS part of the config patch and checks the name-server texts
 * typed into them. Nearly every row works through config::Dns: what it shows or edits is read from
 * state::patchClashConfigProvider, and a change goes through updateDns, which stores a changed
 * copy in the same provider. The override row alone has its own provider. List and policy rows
 * open an editor page and store what it returns; the two exported checks serve there as
 * validators, and both rest on isNameserver.
 */
#include "pages/settings/DnsSettingsView.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/settings/ConfigRows.h"
#include "state/Providers.h"
#include "widgets/Editors.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::pages::settings {

using widgets::InputDelegate;
using widgets::ListItemOptions;
using widgets::OpenDelegate;
using widgets::OptionsDelegate;
using widgets::SwitchDelegate;

namespace {

using Validator = std::function<std::optional<QString>(const QString &)>;

// Lets `change` edit the DNS section of a copy of the patch and stores that copy, so the other
// fields are carried over. Both `change` and the callers' lambdas hold references to locals, so
// they are good only until update returns and must not be kept.
template<typename F> void updateDns(F &&change)
{
    configContainer().update(state::patchClashConfigProvider, [&change](config::ClashConfig c) {
        change(c.dns);
        return c;
    });
}

template<typename V> using DnsGet = std::function<V(const config::Dns &)>;
template<typename V> using DnsSet = std::function<void(config::Dns &, const V &)>;

// The switch handler does not repaint the row. It writes the new value to the patch, the selected
// bool changes, and the last lambda builds fresh options from it.
QWidget *dnsSwitchRow(const QString &name, const QString &title, std::optional<QString> subtitle, DnsGet<bool> get,
                      DnsSet<bool> set)
{
    return watchedRow<config::ClashConfig, bool>(
        name, state::select(state::patchClashConfigProvider, [get](const config::ClashConfig &c) { return get(c.dns); }),
        [title, subtitle, set](const bool &value) {
            ListItemOptions o;
            o.title = title;
            o.subtitle = subtitle;
            o.delegate = SwitchDelegate { value, [set](bool next) { updateDns([&](config::Dns &d) { set(d, next); }); } };
            return o;
        });
}

// A text that must not be empty, shown under its label.
QWidget *dnsInputRow(const QString &name, const QString &label, DnsGet<QString> get, DnsSet<QString> set)
{
    return watchedRow<config::ClashConfig, QString>(
        name, state::select(state::patchClashConfigProvider, [get](const config::ClashConfig &c) { return get(c.dns); }),
        [label, set](const QString &value) {
            ListItemOptions o;
            o.title = label;
            o.subtitle = value;
            InputDelegate d;
            d.title = label;
            d.value = value;
            d.validator = [label](const QString &text) -> std::optional<QString> {
                if (text.isEmpty())
                    return texts().emptyTip(label);
                return std::nullopt;
            };
            // No text means there is no answer to store. The empty text is refused here as well as
            // in the validator, so the setter never receives one.
            d.onChanged = [set](const std::optional<QString> &text) {
                if (!text || text->isEmpty())
                    return;
                updateDns([&](config::Dns &dns) { set(dns, *text); });
            };
            o.delegate = d;
            return o;
        });
}

// The section builders fill this by position, as { subtitle, fullPage, validator }, so reordering
// the fields breaks those calls. An empty validator is not passed to the editor.
struct ListRowOptions
{
    std::optional<QString> subtitle;
    bool fullPage = false; // else a side sheet 400 wide
    Validator validator;
};

// A list of texts edited in the list editor; the row itself shows no value.
QWidget *dnsListRow(const QString &name, const QString &title, DnsGet<QStringList> get, DnsSet<QStringList> set,
                    ListRowOptions options)
{
    ListItemOptions o;
    o.title = title;
    o.subtitle = options.subtitle;
    OpenDelegate d;
    // The list is read when the editor opens, not when the row is built. The editor thus starts
    // from the stored value of that moment, and the row needs no listener.
    d.pageView = [title, get, validator = options.validator] {
        auto *page = widgets::makeListInputPage(title, get(configContainer().read(state::patchClashConfigProvider).dns));
        if (validator)
            page->setValueValidator(validator);
        return page;
    };
    if (options.fullPage)
        d.forcePage = true;
    else
        d.width = 400;
    // Without a result the stored list stays as it is. An empty list is still a result and clears
    // the field.
    d.onChanged = [set](const widgets::RouteResult &result) {
        if (!result)
            return;
        const QStringList list = result->toStringList();
        updateDns([&](config::Dns &dns) { set(dns, list); });
    };
    o.delegate = d;
    auto *row = new WatchedRow(name);
    row->show(o);
    return row;
}

// The policy goes to the editor as a list of pairs and comes back as a list of two-element string
// lists, from which a new map replaces the stored one as a whole.
QWidget *nameserverPolicyRow()
{
    ListItemOptions o;
    o.title = texts().nameserverPolicy();
    o.subtitle = texts().nameserverPolicyDesc();
    OpenDelegate d;
    d.pageView = [] {
        QList<std::pair<QString, QString>> entries;
        for (const auto &e : configContainer().read(state::patchClashConfigProvider).dns.nameserverPolicy)
            entries.append({ e.first, e.second });
        auto *page = widgets::makeMapInputPage(texts().nameserverPolicy(), entries);
        page->setValueValidator(nameserverPolicyValueError);
        return page;
    };
    d.width = 400;
    d.onChanged = [](const widgets::RouteResult &result) {
        if (!result)
            return;
        QList<std::pair<QString, QString>> entries;
        for (const QVariant &pair : result->toList()) {
            const QStringList kv = pair.toStringList();
            entries.append({ kv.value(0), kv.value(1) });
        }
        // The editor refuses a key that exists already, so the entries are
        // distinct and keep the editor's order.
        auto policy = OrderedMap<QString, QString>::fromDistinctEntries(entries);
        updateDns([&](config::Dns &dns) { dns.nameserverPolicy = policy; });
    };
    o.delegate = d;
    auto *row = new WatchedRow(u"nameserverPolicyRow"_s);
    row->show(o);
    return row;
}

// The dialog deals in QVariant, so the mode travels as an int and each callback casts it back to
// DnsMode. A mode missing from the list below is not offered.
QWidget *dnsModeRow()
{
    return watchedRow<config::ClashConfig, DnsMode>(
        u"dnsModeRow"_s,
        state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.dns.enhancedMode; }),
        [](const DnsMode &mode) {
            ListItemOptions o;
            o.title = texts().dnsMode();
            o.subtitle = enumName(mode);
            OptionsDelegate d;
            d.title = texts().dnsMode();
            for (DnsMode m : { DnsMode::normal, DnsMode::fakeIp, DnsMode::redirHost, DnsMode::hosts })
                d.options.append(QVariant::fromValue(int(m)));
            d.value = QVariant::fromValue(int(mode));
            d.textBuilder = [](const QVariant &v) { return enumName(DnsMode(v.toInt())); };
            d.onChanged = [](const std::optional<QVariant> &chosen) {
                if (!chosen)
                    return;
                const auto next = DnsMode(chosen->toInt());
                updateDns([next](config::Dns &dns) { dns.enhancedMode = next; });
            };
            o.delegate = d;
            return o;
        });
}

// The row has no content until show() is called, so fireImmediately is needed: without it the row
// would stay blank until the stored value first changed.
QWidget *overrideDnsRow()
{
    auto *row = new WatchedRow(u"overrideDnsRow"_s);
    configContainer().listen(
        state::overrideDnsProvider, row,
        [row](const std::optional<bool> &, const bool &value) {
            ListItemOptions o;
            o.title = texts().overrideDns();
            o.subtitle = texts().overrideDnsDesc();
            o.delegate = SwitchDelegate { value, [](bool next) { configContainer().set(state::overrideDnsProvider, next); } };
            row->show(o);
        },
        { .fireImmediately = true });
    return row;
}

// Joins a section's widgets under one parent, because the list view takes a single widget from
// each builder. Adding them to the layout makes `box` their owner; `box` itself is returned
// without a parent.
QWidget *section(const QString &objectName, const QList<QWidget *> &rows, const QString &title)
{
    auto *box = new QWidget;
    box->setObjectName(objectName);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *w : widgets::generateSection(rows, title))
        column->addWidget(w);
    return box;
}

QWidget *optionsSection()
{
    using D = config::Dns;
    const QList<QWidget *> rows = {
        dnsSwitchRow(
            u"statusRow"_s, texts().status(), texts().statusDesc(), [](const D &d) { return d.enable; },
            [](D &d, const bool &v) { d.enable = v; }),
        dnsInputRow(
            u"listenRow"_s, texts().listen(), [](const D &d) { return d.listen; }, [](D &d, const QString &v) { d.listen = v; }),
        dnsSwitchRow(
            u"useHostsRow"_s, texts().useHosts(), std::nullopt, [](const D &d) { return d.useHosts; },
            [](D &d, const bool &v) { d.useHosts = v; }),
        dnsSwitchRow(
            u"useSystemHostsRow"_s, texts().useSystemHosts(), std::nullopt, [](const D &d) { return d.useSystemHosts; },
            [](D &d, const bool &v) { d.useSystemHosts = v; }),
        dnsSwitchRow(
            u"dnsIpv6Row"_s, u"IPv6"_s, std::nullopt, [](const D &d) { return d.ipv6; }, [](D &d, const bool &v) { d.ipv6 = v; }),
        dnsSwitchRow(
            u"respectRulesRow"_s, texts().respectRules(), texts().respectRulesDesc(), [](const D &d) { return d.respectRules; },
            [](D &d, const bool &v) { d.respectRules = v; }),
        dnsSwitchRow(
            u"preferH3Row"_s, u"PreferH3"_s, texts().preferH3Desc(), [](const D &d) { return d.preferH3; },
            [](D &d, const bool &v) { d.preferH3 = v; }),
        dnsModeRow(),
        dnsInputRow(
            u"fakeIpRangeRow"_s, texts().fakeipRange(), [](const D &d) { return d.fakeIpRange; },
            [](D &d, const QString &v) { d.fakeIpRange = v; }),
        dnsListRow(
            u"fakeIpFilterRow"_s, texts().fakeipFilter(), [](const D &d) { return d.fakeIpFilter; },
            [](D &d, const QStringList &v) { d.fakeIpFilter = v; }, { std::nullopt, true, {} }),
        dnsListRow(
            u"defaultNameserverRow"_s, texts().defaultNameserver(), [](const D &d) { return d.defaultNameserver; },
            [](D &d, const QStringList &v) { d.defaultNameserver = v; },
            { texts().defaultNameserverDesc(), false, nameserverError }),
        nameserverPolicyRow(),
        dnsListRow(
            u"nameserverRow"_s, texts().nameserver(), [](const D &d) { return d.nameserver; },
            [](D &d, const QStringList &v) { d.nameserver = v; }, { texts().nameserverDesc(), false, nameserverError }),
        dnsListRow(
            u"fallbackRow"_s, texts().fallback(), [](const D &d) { return d.fallback; },
            [](D &d, const QStringList &v) { d.fallback = v; }, { texts().fallbackDesc(), false, nameserverError }),
        dnsListRow(
            u"proxyNameserverRow"_s, texts().proxyNameserver(), [](const D &d) { return d.proxyServerNameserver; },
            [](D &d, const QStringList &v) { d.proxyServerNameserver = v; },
            { texts().proxyNameserverDesc(), false, nameserverError }),
    };
    return section(u"dnsOptionsSection"_s, rows, texts().options());
}

// Works like optionsSection, but the getters and setters reach into d.fallbackFilter. None of its
// lists has a validator.
QWidget *fallbackFilterSection()
{
    using D = config::Dns;
    const QList<QWidget *> rows = {
        dnsSwitchRow(
            u"geoipRow"_s, u"Geoip"_s, std::nullopt, [](const D &d) { return d.fallbackFilter.geoip; },
            [](D &d, const bool &v) { d.fallbackFilter.geoip = v; }),
        dnsInputRow(
            u"geoipCodeRow"_s, texts().geoipCode(), [](const D &d) { return d.fallbackFilter.geoipCode; },
            [](D &d, const QString &v) { d.fallbackFilter.geoipCode = v; }),
        dnsListRow(
            u"geositeRow"_s, u"Geosite"_s, [](const D &d) { return d.fallbackFilter.geosite; },
            [](D &d, const QStringList &v) { d.fallbackFilter.geosite = v; }, { std::nullopt, true, {} }),
        dnsListRow(
            u"ipcidrRow"_s, texts().ipcidr(), [](const D &d) { return d.fallbackFilter.ipcidr; },
            [](D &d, const QStringList &v) { d.fallbackFilter.ipcidr = v; }, { std::nullopt, false, {} }),
        dnsListRow(
            u"domainRow"_s, texts().domain(), [](const D &d) { return d.fallbackFilter.domain; },
            [](D &d, const QStringList &v) { d.fallbackFilter.domain = v; }, { std::nullopt, false, {} }),
    };
    return section(u"fallbackFilterSection"_s, rows, texts().fallbackFilter());
}

// Accepts labels separated by dots. One final dot, as in "example.com.", is removed first, since
// it would otherwise leave an empty last label. Two dots in a row, or "." alone, do leave an empty
// label and are refused.
bool isHostName(const QString &host)
{
    // A label has 1 to 63 characters: the first, up to 61 in the middle, and the last. A hyphen is
    // allowed only in the middle, so "a-b" matches and "a-" does not.
    static const QRegularExpression label(u"^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"_s);
    if (host.isEmpty() || host.size() > 253)
        return false;
    QString name = host;
    if (name.endsWith(u'.'))
        name.chop(1);
    const QStringList labels = name.split(u'.');
    for (const QString &l : labels) {
        if (!label.match(l).hasMatch())
            return false;
    }
    return true;
}

// toInt would read "+53" as 53, hence the test for the sign. "0", "-1" and "65536" fail the range;
// an empty text or a number too large for int leaves `ok` false.
bool isPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && !text.startsWith(u'+') && port >= 1 && port <= 65535;
}

// host, host:port, an IPv6 address, or [IPv6] with an optional :port.
bool isHostAndPort(const QString &authority)
{
    // For "[::1]:53", `close` is 4, mid(1, 3) gives "::1", and `rest` is ":53", whose "53" must be
    // a port. The protocol is tested because setAddress reads IPv4 too. "[::1]53" and "[::1]:" are
    // refused.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        QHostAddress address;
        if (!address.setAddress(authority.mid(1, close - 1)) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        const QString rest = authority.mid(close + 1);
        return rest.isEmpty() || (rest.startsWith(u':') && isPort(rest.mid(1)));
    }
    // Without brackets an IPv6 address cannot be told from its port, so none is looked for:
    // "::1:53" is read as one address.
    if (authority.count(u':') > 1) {
        QHostAddress address;
        return address.setAddress(authority) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    QString host = authority;
    // At most one colon is left here. "dns:5353" splits into the host "dns" and the port "5353";
    // ":53" leaves an empty host, which isHostName refuses.
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        if (!isPort(authority.mid(colon + 1)))
            return false;
        host = authority.left(colon);
    }
    // Digits and dots: four numbers of 0..255, nothing shorter (the core
    // does not read "8.8.8" as an address).
    static const QRegularExpression numeric(u"^[0-9.]+$"_s);
    // This must come before isHostName, which allows labels made of digits and would accept
    // "8.8.8" as a name.
    if (numeric.match(host).hasMatch()) {
        static const QRegularExpression ipv4(
            u"^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"_s);
        return ipv4.match(host).hasMatch();
    }
    return isHostName(host);
}

// Takes the text apart from the outside in: the options after "#", the scheme before "://", then
// the path, and judges what remains. Cutting the options first keeps a "://" or "/" inside them
// from being read as part of the address.
bool isNameserver(const QString &text)
{
    QString rest = text;
    // "#" starts the options (a proxy or interface name, h3=true, ...).
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        // A "#" with nothing after it is refused. The options themselves are not examined.
        if (hash == rest.size() - 1)
            return false;
        rest = rest.left(hash);
    }
    // toInt skips blanks around a number, so without this test "dns: 53" would pass as a host with
    // a port.
    if (rest.isEmpty() || rest.contains(u' ') || rest.contains(u'\t'))
        return false;
    const qsizetype sep = rest.indexOf(u"://"_s);
    if (sep < 0)
        return isHostAndPort(rest);
    static const QStringList schemes
        = { u"udp"_s, u"tcp"_s, u"tls"_s, u"https"_s, u"quic"_s, u"dhcp"_s, u"system"_s, u"rcode"_s };
    const QString scheme = rest.left(sep);
    // The comparison is case-sensitive: "tls" is known, "TLS" is refused.
    if (!schemes.contains(scheme))
        return false;
    QString authority = rest.mid(sep + 3);
    // Decided before the general check, which would refuse an empty authority. A host name may
    // follow, but no port.
    if (scheme == u"system"_s)
        return authority.isEmpty() || isHostName(authority);
    // Only https may have a path, which is cut off unchecked: "dns/query" leaves "dns". With the
    // other schemes that get here, a slash refuses the text.
    if (const qsizetype slash = authority.indexOf(u'/'); slash >= 0) {
        if (scheme != u"https"_s)
            return false;
        authority = authority.left(slash);
    }
    // These two take a single word instead of a host. A colon is not in the set, so no port can
    // follow.
    if (scheme == u"dhcp"_s || scheme == u"rcode"_s) {
        static const QRegularExpression word(u"^[A-Za-z0-9_.-]+$"_s);
        return word.match(authority).hasMatch();
    }
    return isHostAndPort(authority);
}

} // namespace

// Judges one entry as typed, without trimming: a space before or after it makes it invalid.
std::optional<QString> nameserverError(const QString &text)
{
    if (text.isEmpty() || isNameserver(text))
        return std::nullopt;
    return texts().nameserverInvalidTip();
}

// One wrong server refuses the whole value. "dns1, dns2;dns3" gives three parts, since a run of
// separators such as ", " counts as one.
std::optional<QString> nameserverPolicyValueError(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(u"[,;\\s]+"_s);
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    // Text made only of separators, such as ", ", is not empty but names no server.
    if (parts.isEmpty())
        return texts().nameserverInvalidTip();
    for (const QString &part : parts) {
        if (!isNameserver(part))
            return texts().nameserverInvalidTip();
    }
    return std::nullopt;
}

// Passes the builders themselves, not finished widgets, so the view decides when each runs. No
// builder may therefore rely on another having run before it.
ItemListView *buildDnsSettingsView()
{
    auto *view = buildItemListView(QList<std::function<QWidget *()>> { overrideDnsRow, optionsSection, fallbackFilterSection });
    view->setObjectName(u"dnsSettingsView"_s);
    return view;
}

} // namespace tv::pages::settings

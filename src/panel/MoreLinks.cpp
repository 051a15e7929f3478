/*
 * Loads the operator's "More" links document and decodes it into groups of links.
 * fetchMoreLinksConfig picks the route by the form of the source, a URL download or a DNS TXT
 * lookup, and both routes end in decodeMoreLinks. Failures are logged and become an empty result,
 * so a caller has only one case to handle.
 */
#include "panel/MoreLinks.h"

#include "base/AppLogger.h"
#include "l10n/AppLocalizations.h"
#include "panel/PanelHttp.h"
#include "panel/RemoteDocuments.h"

namespace tv::panel {

QList<MoreLink> MoreLinkGroup::listedLinks() const
{
    // The links are copied, so the result stays valid without the group.
    QList<MoreLink> out;
    for (const MoreLink &link : list) {
        if (link.needConnected)
            out.append(link);
    }
    return out;
}

std::optional<MoreLinksConfig> decodeMoreLinks(const Json &map)
{
    // Decoding errors stop here, which lets the URL route call this directly and the TXT lookup
    // take it as its decoder.
    try {
        return MoreLinksConfig::fromJson(map);
    } catch (const std::exception &e) {
        AppLogger::instance().log(l10n::AppLocalizations::current().configParseFailed() + QStringLiteral(": ")
                                  + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

namespace {

QCoro::Task<std::optional<MoreLinksConfig>> fetchByUrl(QString url)
{
    // A short-lived client: the document is read once per page load.
    auto http = std::make_unique<HttpClient>();
    http->timeouts = HttpTimeouts { std::chrono::seconds(15), std::chrono::seconds(15), std::chrono::seconds(20) };
    http->headers = { { "accept", "application/json" }, { "User-Agent", panelUserAgent() } };
    // The reply is limited to 5242880 bytes, which is 5 * 1024 * 1024.
    http->sizeGuard = SizeGuard { 5242880, SizeMeasure::bytes, QString() };
    HttpRequest request;
    request.url = url;
    // Any status is accepted so that the test below can log the number.
    request.acceptAnyStatus = true;
    request.replyAs = ReplyAs::text;
    const HttpReply reply = co_await http->fetch(std::move(request));
    if (reply.status != 200) {
        AppLogger::instance().log(l10n::AppLocalizations::current().serverReturnedError() + QStringLiteral(": ")
                                  + QString::number(reply.status));
        co_return std::nullopt;
    }
    // The body is requested as text because decodeRemoteJson does the parsing; a missing body and
    // an unreadable one are logged alike.
    const std::optional<Json> map = reply.body ? decodeRemoteJson(*reply.body) : std::nullopt;
    if (!map) {
        AppLogger::instance().log(l10n::AppLocalizations::current().configParseFailed());
        co_return std::nullopt;
    }
    co_return decodeMoreLinks(*map);
}

QCoro::Task<std::optional<MoreLinksConfig>> fetchByTxt(QString domain)
{
    // Shared because the lambda below keeps its own reference: the client lives as long as any
    // copy of `fetch`.
    auto http = std::make_shared<HttpClient>();
    http->timeouts = HttpTimeouts { std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(10) };
    http->headers = { { "User-Agent", panelUserAgent() } };
    Fetcher fetch = [http](HttpRequest request) { return http->fetch(std::move(request)); };
    std::function<std::optional<MoreLinksConfig>(const Json &)> decode = decodeMoreLinks;
    co_return co_await lookupTxtParallel<MoreLinksConfig>(fetch, domain, true, decode);
}

} // namespace

QCoro::Task<std::optional<MoreLinksConfig>> fetchMoreLinksConfig(QString source)
{
    try {
        // Awaited here instead of handing the task on, so that an exception raised while it runs
        // lands in the catch blocks below.
        if (isUrlSource(source))
            co_return co_await fetchByUrl(source);
        co_return co_await fetchByTxt(source);
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("More links: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        AppLogger::instance().log(QStringLiteral("More links: unknown failure"));
    }
    co_return std::nullopt;
}

} // namespace tv::panel

// One line for each TV_RECORD_EXTERN in the header, outside the namespace and with full names.
TV_RECORD_INSTANTIATE(tv::panel::MoreLink);
TV_RECORD_INSTANTIATE(tv::panel::MoreLinkGroup);
TV_RECORD_INSTANTIATE(tv::panel::MoreLinksConfig);

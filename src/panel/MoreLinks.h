#pragma once

// The "More" links document the operator publishes beside the remote
// configuration: named groups of links, each with a caption, an icon URL and
// the URL to open. Links marked "needConnected" true are the ones listed.

#include "base/Record.h"

#include <QCoroTask>
#include <optional>

namespace tv::panel {

struct MoreLink : tv::Record<MoreLink>
{
    QString text;
    QString icon; // an image URL, "" for none
    QString link;
    bool needConnected = false; // absent or null: false; another type fails the document

    static constexpr const char *typeName = "MoreLink";
    static constexpr auto fields()
    {
        return std::tuple {
            tv::field(&MoreLink::text, "text", tv::Required),
            tv::field(&MoreLink::icon, "icon", tv::Required),
            tv::field(&MoreLink::link, "link", tv::Required),
            tv::field(&MoreLink::needConnected, "needConnected"),
        };
    }
};

struct MoreLinkGroup : tv::Record<MoreLinkGroup>
{
    QString name;
    QList<MoreLink> list;

    static constexpr const char *typeName = "MoreLinkGroup";
    static constexpr auto fields()
    {
        return std::tuple {
            tv::field(&MoreLinkGroup::name, "name", tv::Required),
            tv::field(&MoreLinkGroup::list, "list", tv::Required),
        };
    }

    // The links marked "needConnected", in their order.
    QList<MoreLink> listedLinks() const;
};

struct MoreLinksConfig : tv::Record<MoreLinksConfig>
{
    QList<MoreLinkGroup> groups;

    static constexpr const char *typeName = "MoreLinksConfig";
    static constexpr auto fields() { return std::tuple { tv::field(&MoreLinksConfig::groups, "groups", tv::Required) }; }
};

// The document from a map; none when any required key is missing or of
// another type anywhere in it.
std::optional<MoreLinksConfig> decodeMoreLinks(const Json &map);

// The document named by the configuration's "More" value: an http(s) URL is
// fetched with a client of its own, anything else is a domain whose TXT records
// are asked of both resolvers at once. Never fails: every failure is logged
// and gives none.
QCoro::Task<std::optional<MoreLinksConfig>> fetchMoreLinksConfig(QString source);

} // namespace tv::panel

TV_RECORD_EXTERN(tv::panel::MoreLink);
TV_RECORD_EXTERN(tv::panel::MoreLinkGroup);
TV_RECORD_EXTERN(tv::panel::MoreLinksConfig);

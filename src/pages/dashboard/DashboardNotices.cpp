/*
 * Fetches the panel's notices, keeps the shown ones in one process-wide state object and picks at
 * most one of them for a popup. checkNoticePopup drives the rest: it waits on the clock, asks the
 * remote configuration, fetches, stores the kept notices (whose signal refreshes the notice bars)
 * and then starts a second timer for the popup. The page can go away during each wait, so it is
 * tested again after each one.
 */
#include "pages/dashboard/DashboardNotices.h"

#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardSupport.h"
#include "panel/RemoteAppConfig.h"

#include "core/Completer.h"

#include <stdexcept>

namespace tv::pages {

DashboardNoticeState &DashboardNoticeState::instance()
{
    static DashboardNoticeState state;
    return state;
}

// The signal goes out on every call, even when the new list equals the old one.
void DashboardNoticeState::setShownNotices(QList<Json> notices)
{
    m_shown = std::move(notices);
    Q_EMIT shownNoticesChanged();
}

void DashboardNoticeState::reset()
{
    m_shown.clear();
    m_popupShown = false;
    Q_EMIT shownNoticesChanged();
}

QCoro::Task<bool> sleepOn(Clock &clock, qint64 ms)
{
    // The timer alone owns what the wait waits for: when the clock goes with
    // the timer pending, the wait ends at once (cancelled).
    core::Completer<bool> slept;
    // The wait is taken before the completer moves into the timer's callback; afterwards the local
    // one is empty.
    auto wait = slept.wait();
    clock.startTimer(ms, [slept = std::move(slept)]() mutable { slept.complete(true); });
    const std::optional<bool> done = co_await wait;
    co_return done.has_value();
}

// A missing or null "show" means hidden. Of the integers only 1 means shown, so 0 and 2 are
// hidden, while 1.0 or "1" throws.
bool noticeShownStrict(const Json &notice)
{
    if (!notice.is_object())
        throw std::runtime_error("a notice is not an object");
    const auto it = notice.find("show");
    if (it == notice.end() || it->is_null())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_integer() || it->is_number_unsigned())
        return it->get<qint64>() == 1;
    throw std::runtime_error("a notice's \"show\" is neither a bool nor an integer");
}

std::optional<std::pair<QString, QString>> noticePopupCandidate(const QList<Json> &notices)
{
    for (const Json &notice : notices) {
        // Hidden notices are passed over before their tags are read, so malformed tags on them do
        // not throw.
        if (!noticeShownStrict(notice))
            continue;
        const auto tags = notice.find("tags");
        if (tags == notice.end() || tags->is_null())
            continue;
        if (!tags->is_array())
            throw std::runtime_error("a notice's \"tags\" is not a list");
        bool tagged = false;
        for (const Json &tag : *tags) {
            if (tag.is_string() && tag.get<std::string>() == "OpenClash")
                tagged = true;
        }
        if (!tagged)
            continue;
        // A missing or null text gives none, which lets the title fall back to the notice center's
        // name and the content to an empty text.
        auto textOf = [&notice](const char *key) -> std::optional<QString> {
            const auto it = notice.find(key);
            if (it == notice.end() || it->is_null())
                return std::nullopt;
            if (!it->is_string())
                throw std::runtime_error(std::string("a notice's \"") + key + "\" is not a text");
            return fromStd(it->get<std::string>());
        };
        const QString title = textOf("title").value_or(l10n::AppLocalizations::current().noticeCenter());
        const QString content = textOf("content").value_or(QString());
        return std::pair { title, content };
    }
    return std::nullopt;
}

QCoro::Task<> checkNoticePopup(QPointer<QWidget> page, std::function<void(QString, QString)> openPopup)
{
    DashboardNoticeState &state = DashboardNoticeState::instance();
    // A filled list means the notices are already here: the bars are told again, and there is
    // neither a fetch nor a popup.
    if (!state.shownNotices().isEmpty()) {
        Q_EMIT state.shownNoticesChanged();
        co_return;
    }
    Clock &clock = controller::appClock();
    const bool slept = co_await sleepOn(clock, 500);
    if (!slept || !page)
        co_return;
    try {
        // Copied first: a test may replace the seam meanwhile.
        const auto fetchNotices = controller::appServices().fetchNotices;
        if (!fetchNotices)
            co_return;
        const panel::RemoteAppConfig config = co_await controller::appRemoteConfig();
        if (!page || config.notice != 1)
            co_return;
        const QList<Json> notices = co_await fetchNotices();
        if (!page || notices.isEmpty())
            co_return;
        // One malformed "show" throws out of this loop, so nothing of the batch is stored.
        QList<Json> kept;
        for (const Json &notice : notices) {
            if (noticeShownStrict(notice))
                kept.append(notice);
        }
        if (!kept.isEmpty())
            state.setShownNotices(kept);
        // The popup step, over every fetched notice.
        if (state.popupShown())
            co_return;
        // If this throws, the notices stored above stay in the bar and the popup flag stays clear.
        const auto candidate = noticePopupCandidate(notices);
        if (!candidate || !page) {
            // With no candidate the popup step counts as done, so a later check does not search
            // again.
            state.setPopupShown(true);
            co_return;
        }
        const auto [title, content] = *candidate;
        clock.startTimer(500, [page, title, content, openPopup] {
            if (!page)
                return; // the flag stays clear
            DashboardNoticeState::instance().setPopupShown(true);
            if (openPopup)
                openPopup(title, content);
        });
    } catch (...) {
        // Host discovery, fetch and malformed notices end the work quietly.
    }
}

} // namespace tv::pages

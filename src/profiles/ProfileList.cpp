/*
 * Works out a changed copy of the profile list, publishes it to profilesProvider and then passes
 * the matching row to the ProfilesDao. Changes to a single profile start from the list read back
 * from the provider, so a second change builds on the first even before the table has answered.
 * Putting a profile in also settles its label against the other entries. Deleting with files goes
 * on to choose a new current profile from what is left. The conversion of the core's subscription
 * figures stands apart and touches no state.
 */
#include "profiles/ProfileList.h"

#include "profiles/ProfileFiles.h"
#include "profiles/ProfilesDao.h"
#include "state/Providers.h"

#include <QRegularExpression>
#include <cmath>

namespace tv::profiles {

QString firstNonBlank(const std::optional<QString> &preferred, const QStringList &others)
{
    if (preferred) {
        const QString trimmed = preferred->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    for (const QString &other : others) {
        const QString trimmed = other.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

QString uniqueProfileLabel(const QList<config::Profile> &list, const QString &label, qint64 id)
{
    // Matches a number in round brackets at the very end only, so "Home(2) new" counts as having
    // none and gets "(1)" appended.
    static const QRegularExpression numbered(QStringLiteral("\\((\\d+)\\)$"));
    QString current = label;
    // Each pass changes the label and tests it again, so gaps and longer runs are handled: with
    // "Home" and "Home(1)" taken, "Home" becomes "Home(1)" and then "Home(2)". The profile's own
    // entry is skipped by id, so a profile can keep its label. The trimmed candidate is only
    // compared; a free label is returned as it was given, even when blank.
    for (;;) {
        const QString candidate = firstNonBlank(current, { QString::number(id) });
        const bool taken = std::any_of(list.cbegin(), list.cend(),
                                       [&](const config::Profile &p) { return p.id != id && p.label == candidate; });
        if (!taken)
            return current;
        const QRegularExpressionMatch match = numbered.match(candidate);
        if (match.hasMatch()) {
            // Digits only, so the number is a non-negative integer; a run too
            // long for 64 bits grows by one digit instead of overflowing.
            bool ok = false;
            const qulonglong n = match.captured(1).toULongLong(&ok);
            // The number is rewritten without leading zeros: "Home(007)" becomes "Home(8)".
            const QString next
                = ok && n < std::numeric_limits<qulonglong>::max() ? QString::number(n + 1) : match.captured(1) + u'0';
            current = candidate.left(match.capturedStart()) + u'(' + next + u')';
        } else {
            current = candidate + QStringLiteral("(1)");
        }
    }
}

std::pair<QList<config::Profile>, config::Profile> putProfileInList(const QList<config::Profile> &list,
                                                                    const config::Profile &profile)
{
    QList<config::Profile> next = list;
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const config::Profile &p) { return p.id == profile.id; });
    config::Profile stored = profile;
    // Both the list entry and the returned profile carry this label, so the state and the row
    // written from it agree.
    stored.label = uniqueProfileLabel(list, profile.label, profile.id);
    // The iterator points into the old list, so its distance from the start gives the place in the
    // copy.
    if (it != list.cend())
        next[std::distance(list.cbegin(), it)] = stored;
    else
        next.append(stored);
    return { next, stored };
}

std::optional<config::SubscriptionInfo> subscriptionInfoFromCoreJson(const Json *object)
{
    if (!object || object->is_null())
        return std::nullopt;
    if (!object->is_object())
        throw DecodeError("expected an object, found " + jsonTypeName(*object));
    auto figure = [object](const char *key) -> qint64 {
        const auto it = object->find(key);
        if (it == object->end() || it->is_null())
            return 0;
        if (it->is_number_integer())
            return it->get<qint64>();
        if (it->is_number_float()) {
            const double d = it->get<double>();
            // Converting an infinity or NaN to an integer is undefined in C++, so this test has to
            // come before the cast. Truncation goes towards zero: 12.9 gives 12 and -1.5 gives -1.
            if (!std::isfinite(d))
                throw DecodeError("not a finite number", key);
            return qint64(std::trunc(d));
        }
        throw DecodeError("expected a number, found " + jsonTypeName(*it), key);
    };
    config::SubscriptionInfo info;
    info.upload = figure("Upload");
    info.download = figure("Download");
    info.total = figure("Total");
    info.expire = figure("Expire");
    return info;
}

ProfilesNotifier::ProfilesNotifier(state::ProviderContainer &container, ProfilesDao &dao)
    : m_container(container)
    , m_dao(dao)
{
}

QList<config::Profile> ProfilesNotifier::profiles() const
{
    return m_container.read(state::profilesProvider);
}

void ProfilesNotifier::setProfiles(const QList<config::Profile> &profiles)
{
    QList<config::Profile> ordered = profiles;
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered[i].order = int(i);
    m_container.set(state::profilesProvider, ordered);
    m_dao.replaceAll(ordered);
}

void ProfilesNotifier::setProfile(const config::Profile &profile)
{
    // The row is written from `stored`, not from the argument, because the label may have been
    // changed on the way in.
    auto [list, stored] = putProfileInList(profiles(), profile);
    m_container.set(state::profilesProvider, std::move(list));
    m_dao.upsert(stored);
}

void ProfilesNotifier::updateProfile(const std::function<config::Profile(const config::Profile &)> &change)
{
    QList<config::Profile> list = profiles();
    const auto it = std::find_if(list.begin(), list.end(), state::isSubscriptionProfile);
    if (it == list.end())
        return;
    *it = change(*it);
    // Copied before the list is moved into the provider, since the iterator must not be used after
    // that.
    const config::Profile changed = *it;
    m_container.set(state::profilesProvider, std::move(list));
    m_dao.upsert(changed);
}

void ProfilesNotifier::deleteProfile(qint64 id)
{
    const QList<config::Profile> before = profiles();
    QList<config::Profile> list;
    for (const config::Profile &p : before) {
        if (p.id != id)
            list.append(p);
    }
    // Equal sizes mean that no entry had the id; neither the state nor the table is touched then.
    if (list.size() == before.size())
        return;
    m_container.set(state::profilesProvider, std::move(list));
    m_dao.deleteById(id);
}

void deleteProfileAndFiles(state::ProviderContainer &container, ProfilesNotifier &notifier, core::CoreController &core, qint64 id,
                           const std::function<void()> &stopProxy)
{
    // The list must shrink before the current profile is chosen below, otherwise the deleted
    // profile could be picked as its own successor.
    notifier.deleteProfile(id);
    // Runs on after this returns; its errors are not reported.
    deleteProfileFiles(core, id);
    // Deleting a profile that is not the current one leaves the selection and the proxy alone.
    if (container.read(state::currentProfileIdProvider) != std::optional<qint64>(id))
        return;
    const QList<config::Profile> remaining = notifier.profiles();
    if (remaining.isEmpty()) {
        container.set(state::currentProfileIdProvider, std::optional<qint64>());
        if (stopProxy)
            stopProxy();
    } else {
        container.set(state::currentProfileIdProvider, std::optional<qint64>(remaining.first().id));
    }
}

} // namespace tv::profiles

/*
 * Turns JSON text into ordered values and back into text, and compares, hashes and prints such
 * values. A parse runs through one of two event-driven builders: one keeps the key order of the
 * text, the other fills a sorted object that is then moved into an ordered one. Both count depth
 * and keys while the parser runs and refuse by throwing, so a caller never gets a half-built
 * value. The process-wide limits are read as a parse starts, unless the caller passes its own.
 * Equality and hashing belong together: values that compare equal have to hash alike, so a change
 * to one needs the matching change in the other.
 */
#include "base/Json.h"
#include "base/JsonLimitErrors.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv {

// The message joins path and reason, while both are also kept apart so that within() can lengthen
// the path without repeating the old one in the text.
DecodeError::DecodeError(const std::string &reason, const std::string &path)
    : std::invalid_argument(path.empty() ? reason : path + ": " + reason)
    , m_reason(reason)
    , m_path(path)
{
}

DecodeError DecodeError::within(const std::string &key) const
{
    if (m_path.empty())
        return DecodeError(m_reason, key);
    // A list position joins without a dot: the key rules before the path [3].type gives
    // rules[3].type, while a before b gives a.b.
    const char *sep = m_path.front() == '[' ? "" : ".";
    return DecodeError(m_reason, key + sep + m_path);
}

std::string jsonTypeName(const Json &j)
{
    return j.type_name();
}

// Shared by both builders, so they refuse with the same words. The error is also a DecodeError, so
// a handler for that type sees it too.
void throwJsonTooDeep(int maxDepth)
{
    throw JsonLimitError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
}

void throwJsonTooManyKeys(int maxKeysPerObject)
{
    throw JsonLimitError("JSON object with more than " + std::to_string(maxKeysPerObject) + " keys");
}

namespace {

// Atomic, so the limits can be replaced while another thread starts a parse. A builder works on
// its own copy, so a change does not reach a parse already running.
std::atomic<int> g_maxDepth{JsonLimits{}.maxDepth};
std::atomic<int> g_maxKeys{JsonLimits{}.maxKeysPerObject};

// Builds an ordered value from the parser's events. nlohmann's own builder
// looks every key up in the ordered object before it inserts it, which costs
// O(n²) for an object of n keys (100,000 keys took half a minute). Here a new
// key is appended; a repeated key (the last value wins, at the place of the
// first, as before) is found by a short search in a small object and through a
// hash index, made when the object grows, in a large one.
class OrderedBuilder
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit OrderedBuilder(JsonLimits limits)
        : m_limits(limits)
    {
    }

    // Every value event ends in put() or open(), and returning true tells the parser to go on.
    // Strings are moved out of the parser's buffer, not copied.
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t &) { return put(Json(v)); }
    bool string(string_t &v) { return put(Json(std::move(v))); }
    bool binary(binary_t &v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Finds or makes the entry for a key and leaves m_slot pointing at its value, where the next
    // put() writes. Appending bypasses the object's own duplicate check, so this method alone
    // keeps the keys unique.
    bool key(string_t &k)
    {
        Open &top = m_stack.back();
        // Repeats count too: with a limit of 2, the third key of {"a":1,"a":2,"a":3} is refused
        // although the object holds one entry.
        if (++top.keys > m_limits.maxKeysPerObject)
            throwJsonTooManyKeys(m_limits.maxKeysPerObject);
        auto &entries = static_cast<Json::object_t::Container &>(top.value->get_ref<Json::object_t &>());
        // The first key to arrive when 16 entries exist builds the index. It stores positions, not
        // pointers, because the entries move in memory when the vector grows.
        if (!top.index && entries.size() >= smallObject) {
            top.index = std::make_unique<std::unordered_map<std::string, size_t>>();
            top.index->reserve(entries.size() * 2);
            for (size_t i = 0; i < entries.size(); ++i)
                top.index->emplace(entries[i].first, i);
        }
        if (top.index) {
            // One call both looks up and records. For a new key the recorded position is the
            // current size, exactly where the append below puts it; k is copied here and may be
            // moved only afterwards.
            const auto [it, added] = top.index->emplace(k, entries.size());
            if (!added) {
                m_slot = &entries[it->second].second;
                return true;
            }
        } else {
            for (auto &entry : entries) {
                if (entry.first == k) {
                    m_slot = &entry.second;
                    return true;
                }
            }
        }
        // The null holds the key's place until put() overwrites it with the value.
        entries.emplace_back(std::move(k), Json());
        m_slot = &entries.back().second;
        return true;
    }

    // Since this throws, sax_parse never returns false on malformed text, and its result needs no
    // check.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }

    Json take() { return std::move(m_root); }

private:
    static constexpr size_t smallObject = 16;

    // One container still being filled. The pointer leads into the tree under m_root, and the
    // index stays null for arrays and small objects.
    struct Open
    {
        Json *value;
        int keys = 0;
        std::unique_ptr<std::unordered_map<std::string, size_t>> index;
    };

    // Where the value just read goes: the root, the end of the open array,
    // or the slot of the key just read. Containers stay where they are while
    // they are open: nothing is added to their parent meanwhile.
    bool put(Json &&value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            m_last = &m_root;
        } else if (m_stack.back().value->is_array()) {
            auto &items = m_stack.back().value->get_ref<Json::array_t &>();
            items.push_back(std::move(value));
            m_last = &items.back();
        } else {
            *m_slot = std::move(value);
            m_last = m_slot;
        }
        return true;
    }

    bool open(Json &&container)
    {
        // Checked before anything is stored. With a maxDepth of 2, [[1]] passes, while the third
        // bracket of [[[ finds two containers open and is refused.
        if (int(m_stack.size()) >= m_limits.maxDepth)
            throwJsonTooDeep(m_limits.maxDepth);
        // Storing comes first because m_last then holds the container's final address in the tree,
        // which the stack entry needs.
        put(std::move(container));
        m_stack.push_back(Open{m_last, 0, nullptr});
        return true;
    }

    // The finished container already sits in its parent, so only the stack entry goes.
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    JsonLimits m_limits;
    Json m_root;
    Json *m_last = nullptr;
    // Valid from key() until the value that follows. Keys of a nested object overwrite it, which
    // does no harm: the outer object sets it again with its next key.
    Json *m_slot = nullptr;
    std::vector<Open> m_stack;
};

Json parseOrdered(std::string_view text, const JsonLimits &limits)
{
    OrderedBuilder builder(limits);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception &e) {
        // Only the library's own exceptions are translated. Limit errors and the DecodeError from
        // parse_error() are of another type and pass through unchanged.
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }
    return builder.take();
}

// A sorted value moved into an ordered one; the keys are unique already, so
// each is appended without a search. Depth is bounded by the parse.
Json toOrdered(nlohmann::json &&v)
{
    switch (v.type()) {
    case nlohmann::json::value_t::object: {
        Json out = Json::object();
        auto &entries = static_cast<Json::object_t::Container &>(out.get_ref<Json::object_t &>());
        auto &source = v.get_ref<nlohmann::json::object_t &>();
        entries.reserve(source.size());
        // Map keys are const and have to be copied; the children are moved.
        for (auto &[key, child] : source)
            entries.emplace_back(key, toOrdered(std::move(child)));
        return out;
    }
    case nlohmann::json::value_t::array: {
        Json out = Json::array();
        auto &items = out.get_ref<Json::array_t &>();
        auto &source = v.get_ref<nlohmann::json::array_t &>();
        items.reserve(source.size());
        for (auto &child : source)
            items.push_back(toOrdered(std::move(child)));
        return out;
    }
    case nlohmann::json::value_t::string:
        return Json(std::move(v.get_ref<std::string &>()));
    case nlohmann::json::value_t::boolean:
        return Json(v.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Json(v.get<nlohmann::json::number_integer_t>());
    // Kept apart from the signed case so that values above the signed range, such as
    // 18446744073709551615, survive.
    case nlohmann::json::value_t::number_unsigned:
        return Json(v.get<nlohmann::json::number_unsigned_t>());
    case nlohmann::json::value_t::number_float:
        return Json(v.get<double>());
    default:
        return Json(nullptr);
    }
}

// The sorted builder of the parser with the limits counted on the way.
// (The parser's callback form cannot serve here: after each container it
// scans the whole parent for a discarded child, which costs O(n²) for an
// array of n objects.)
class SortedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json>
{
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

public:
    SortedBuilder(nlohmann::json &result, JsonLimits limits)
        : Base(result, true)
        , m_limits(limits)
    {
    }

    // The event methods hide those of Base instead of overriding virtual ones. They are reached
    // because the parser is a template over the builder's type, so it must be handed a
    // SortedBuilder pointer.
    bool start_object(std::size_t size)
    {
        open();
        return Base::start_object(size);
    }
    bool start_array(std::size_t size)
    {
        open();
        return Base::start_array(size);
    }
    bool key(string_t &k)
    {
        if (++m_keys.back() > m_limits.maxKeysPerObject)
            throwJsonTooManyKeys(m_limits.maxKeysPerObject);
        return Base::key(k);
    }
    bool end_object()
    {
        // Dropping the count makes the enclosing container's count current again, so nested keys
        // do not add to their parent's.
        m_keys.pop_back();
        return Base::end_object();
    }
    bool end_array()
    {
        m_keys.pop_back();
        return Base::end_array();
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }

private:
    // The size of m_keys is the depth. Arrays get an entry as well, though it stays 0, because
    // they count as levels.
    void open()
    {
        if (int(m_keys.size()) >= m_limits.maxDepth)
            throwJsonTooDeep(m_limits.maxDepth);
        m_keys.push_back(0);
    }

    JsonLimits m_limits;
    std::vector<int> m_keys; // keys read so far, per open container
};

Json parseSorted(std::string_view text)
{
    nlohmann::json value;
    SortedBuilder builder(value, jsonLimits());
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception &e) {
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }
    return toOrdered(std::move(value));
}

// Borrows the bytes, so the array must outlive the view. The explicit size keeps zero bytes inside
// the text from ending it early.
std::string_view viewOf(const QByteArray &text)
{
    return std::string_view(text.constData(), size_t(text.size()));
}

} // namespace

JsonLimits jsonLimits()
{
    return JsonLimits{g_maxDepth.load(), g_maxKeys.load()};
}

// A depth below 1 would refuse every container, so it is raised to 1; a key limit of 0 still
// admits empty objects. Limits passed directly to parseJson() are not adjusted.
void setJsonLimits(JsonLimits limits)
{
    g_maxDepth = std::max(1, limits.maxDepth);
    g_maxKeys = std::max(0, limits.maxKeysPerObject);
}

Json parseJson(const std::string &text)
{
    return parseOrdered(text, jsonLimits());
}

Json parseJson(const QByteArray &text)
{
    return parseOrdered(viewOf(text), jsonLimits());
}

Json parseJson(const QByteArray &text, const JsonLimits &limits)
{
    return parseOrdered(viewOf(text), limits);
}

Json parseJsonUnordered(const QByteArray &text)
{
    return parseSorted(viewOf(text));
}

Json parseJsonUnordered(const std::string &text)
{
    return parseSorted(text);
}

std::string dumpJsonStd(const Json &j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QByteArray dumpJson(const Json &j)
{
    return QByteArray::fromStdString(dumpJsonStd(j));
}

namespace {

// Both values must be numbers. As soon as one is a float both are compared as doubles; two
// integers are compared exactly.
bool numbersEqual(const Json &a, const Json &b)
{
    if (a.is_number_float() || b.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        // The comparison of bits makes a NaN equal to a NaN with the same bits, which == alone
        // would deny.
        return x == y || std::bit_cast<quint64>(x) == std::bit_cast<quint64>(y);
    }
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<quint64>() == b.get<quint64>();
    // Without the sign test the cast would turn -1 into 18446744073709551615 and make the two
    // equal.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
        // One side is signed; a negative signed value never equals an unsigned one.
        const Json &s = a.is_number_unsigned() ? b : a;
        const Json &u = a.is_number_unsigned() ? a : b;
        return s.get<qint64>() >= 0 && quint64(s.get<qint64>()) == u.get<quint64>();
    }
    return a.get<qint64>() == b.get<qint64>();
}

// Hashes through double because 1 and 1.0 are equal. Large integers that round to the same double
// share a hash yet stay unequal, which a hash allows.
size_t numberHash(const Json &j, size_t seed)
{
    double d = j.get<double>();
    if (d == 0.0)
        d = 0.0; // -0.0 equals 0.0, so it must hash the same
    if (std::isnan(d))
        return qHash(std::bit_cast<quint64>(d), seed);
    return qHash(d, seed);
}

} // namespace

bool jsonDeepEqual(const Json &a, const Json &b)
{
    if (&a == &b)
        return true;
    // Has to precede the type test: 1 and 1.0 differ in type but are equal.
    if (a.is_number() && b.is_number())
        return numbersEqual(a, b);
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        // Keys are unique and the sizes match, so finding each key of a in b is enough; b needs no
        // check of its own. The index borrows the key strings of b.
        if (a.size() > 32) {
            // An ordered object finds a key by walking it: index the other
            // side once instead of walking it for every key.
            std::unordered_map<std::string_view, const Json *> index;
            index.reserve(b.size());
            for (auto it = b.begin(); it != b.end(); ++it)
                index.emplace(it.key(), &it.value());
            for (auto it = a.begin(); it != a.end(); ++it) {
                const auto other = index.find(it.key());
                if (other == index.end() || !jsonDeepEqual(it.value(), *other->second))
                    return false;
            }
            return true;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonDeepEqual(it.value(), *other))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!jsonDeepEqual(a[i], b[i]))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

size_t jsonDeepHash(const Json &j, size_t seed)
{
    switch (j.type()) {
    case Json::value_t::null:
        return qHash(0x6e756c6cu, seed);
    case Json::value_t::boolean:
        return qHash(j.get<bool>(), seed);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return numberHash(j, seed);
    case Json::value_t::string:
        return qHash(QByteArrayView(j.get_ref<const std::string &>()), seed);
    case Json::value_t::array: {
        // Each step feeds the previous hash into the next, so [1, 2] and [2, 1] are mixed
        // differently, as equality requires.
        size_t h = seed ^ 0xa5a5u;
        for (const auto &item : j)
            h = qHashMulti(0, h, jsonDeepHash(item, 0));
        return h;
    }
    case Json::value_t::object: {
        // Addition gives the same sum in any order, and wrapping around is harmless for an
        // unsigned type. Entries are hashed with seed 0; the caller's seed enters once at the end.
        size_t sum = 0;
        for (auto it = j.begin(); it != j.end(); ++it)
            sum += qHashMulti(0, QByteArrayView(it.key()), jsonDeepHash(it.value(), 0));
        return qHashMulti(seed, sum, j.size());
    }
    default:
        return qHash(QByteArray::fromStdString(dumpJsonStd(j)), seed);
    }
}

QString jsonText(const Json &root)
{
    // Without recursion: a value built in code is not bounded by the parser.
    struct Frame
    {
        // Points into the value being printed, which must not change during the walk.
        const Json *node;
        Json::const_iterator next;
        bool first;
    };
    QString out;
    std::vector<Frame> stack;
    // Writes a scalar at once, but for a container only the opening bracket; the loop below writes
    // its content and closing bracket. {"a":[1,"x"],"b":null} becomes {a: [1, x], b: null}.
    auto enter = [&](const Json &j) {
        switch (j.type()) {
        case Json::value_t::null:
            out += QStringLiteral("null");
            break;
        case Json::value_t::string:
            out += fromStd(j.get_ref<const std::string &>());
            break;
        case Json::value_t::array:
        case Json::value_t::object:
            out += j.is_array() ? u'[' : u'{';
            stack.push_back(Frame{&j, j.cbegin(), true});
            break;
        default:
            out += fromStd(dumpJsonStd(j));
            break;
        }
    };
    enter(root);
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next == top.node->cend()) {
            out += top.node->is_array() ? u']' : u'}';
            stack.pop_back();
            continue;
        }
        if (!top.first)
            out += QStringLiteral(", ");
        top.first = false;
        // The frame moves on before the child is entered, so it resumes at the next entry once the
        // child is done. The copy stays valid when the stack reallocates.
        const auto it = top.next++;
        if (top.node->is_object())
            out += fromStd(it.key()) + QStringLiteral(": ");
        enter(*it); // may grow the stack: `top` is not used after this
    }
    return out;
}

} // namespace tv

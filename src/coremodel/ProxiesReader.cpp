#include "coremodel/ProxiesReader.h"

#include "base/JsonLimitErrors.h"

#include <array>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tv::core {

namespace {

// What a byte inside a JSON string asks of the reader.
enum ByteClass : unsigned char { Plain = 0, Quote, Backslash, Control, Lead };

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = Control;
    t[size_t('"')] = Quote;
    t[size_t('\\')] = Backslash;
    for (int c = 0x80; c < 0x100; ++c)
        t[size_t(c)] = Lead;
    return t;
}();

// Past this many keys an object being read finds a repeated key through an
// index instead of a walk over its keys.
constexpr size_t indexFrom = 32;

// One pass over a JSON text with the grammar and the limits of parseJson: the
// same texts are accepted (UTF-8 checked in strings, surrogate pairs in
// escapes, numbers as integers when they fit, a leading byte-order mark), and
// a repeated key keeps its first place and takes its last value. Containers
// are read without recursion; their contents wait on two stacks kept for the
// whole text and are moved into a container of the final size when it closes.
class Reader
{
public:
    Reader(QByteArrayView text, const JsonLimits &limits)
        : m_begin(text.data())
        , m_p(text.data())
        , m_end(text.data() + text.size())
        , m_limits(limits)
    {
    }

    // A reader whose plain proxies' entries keep their place in `text`
    // instead of their JSON values. They share its bytes; bytes it does not
    // own (QByteArray::fromRawData) are copied first.
    Reader(const QByteArray &text, const JsonLimits &limits)
        : Reader(QByteArrayView(text), limits)
    {
        m_owner = text;
        if (!m_owner.data_ptr().isMutable())
            m_owner = QByteArray(text.constData(), text.size());
        m_begin = m_p = m_owner.constData();
        m_end = m_begin + m_owner.size();
        m_keepText = true;
    }

    // Points the reader at the bytes [begin, end) of a line still arriving,
    // `base` bytes from its start: plain proxies' entries keep their place
    // in the line, whose text they take once it is whole (attachText).
    void point(const char *begin, const char *end, qsizetype base)
    {
        m_begin = m_p = begin;
        m_end = end;
        m_base = base;
        m_keepText = true;
    }

    // Where the reader is, from the start of the text.
    qsizetype pos() const { return m_base + (m_p - m_begin); }
    // Every byte has been read.
    bool exhausted() const { return m_p == m_end; }
    // Skips the reader forward to `offset` from the start of the text.
    void jumpTo(qsizetype offset) { m_p = m_begin + (offset - m_base); }

    // Entries read ahead for the "proxies" object of the answer, when it
    // opens at their place (readProxiesData takes them instead of reading).
    void takeEntriesFrom(ProxiesAnswerFeed::State *fed) { m_fed = fed; }

    // The byte-order mark the generic parser skips at the very start.
    void skipBom()
    {
        if (m_p < m_end && uchar(*m_p) == 0xEF) {
            if (m_end - m_p < 3 || uchar(m_p[1]) != 0xBB || uchar(m_p[2]) != 0xBF)
                malformed("a broken byte-order mark");
            m_p += 3;
        }
    }

    void ws()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // The next byte, or -1 at the end.
    int peek() const { return m_p < m_end ? uchar(*m_p) : -1; }
    // After the value: the text's end, or a NUL byte, where the generic
    // parser stops reading (what follows it is never looked at).
    bool atEnd() const { return m_p == m_end || *m_p == '\0'; }

    void expect(char c)
    {
        if (m_p >= m_end || *m_p != c)
            malformed("an unexpected byte");
        ++m_p;
    }

    // A container opens `depth` levels deep (the outermost is 1).
    void open(int depth) const
    {
        if (depth > m_limits.maxDepth)
            throwJsonTooDeep(m_limits.maxDepth);
    }

    void countKey(int &keys) const
    {
        if (++keys > m_limits.maxKeysPerObject)
            throwJsonTooManyKeys(m_limits.maxKeysPerObject);
    }

    // `"key" :` into m_key.
    void readKey(int &keys)
    {
        ws();
        m_key.clear();
        readString(m_key);
        ws();
        expect(':');
        countKey(keys);
    }

    // After a container's value: true for ",", false for its closing byte.
    bool next(char close)
    {
        ws();
        if (m_p < m_end) {
            const char c = *m_p++;
            if (c == ',')
                return true;
            if (c == close)
                return false;
        }
        malformed("expected ',' or the container's end");
    }

    // The string at the reader ('"' first), its escapes resolved, appended to `out`.
    void readString(std::string &out)
    {
        expect('"');
        const char *run = m_p;
        for (;;) {
            while (m_p < m_end && byteClasses[uchar(*m_p)] == Plain)
                ++m_p;
            if (m_p >= m_end)
                malformed("an unterminated string");
            switch (byteClasses[uchar(*m_p)]) {
            case Quote:
                out.append(run, size_t(m_p - run));
                ++m_p;
                return;
            case Backslash:
                out.append(run, size_t(m_p - run));
                escape(out);
                run = m_p;
                break;
            case Control:
                malformed("a control character in a string");
            default:
                utf8Sequence();
                break;
            }
        }
    }

    // Any JSON value, built as parseJson builds it. `depth`: the containers
    // open around it.
    Json readValue(int depth)
    {
        const size_t base = m_frames.size();
        Json value;
        for (;;) {
            ws();
            const int c = peek();
            bool closed = false; // `value` holds a finished value
            if (c == '{' || c == '[') {
                const bool object = c == '{';
                open(depth + int(m_frames.size() - base) + 1);
                ++m_p;
                m_frames.push_back(Frame{object, object ? m_members.size() : m_items.size(), 0, 0, nullptr});
                ws();
                if (peek() == (object ? '}' : ']')) {
                    ++m_p;
                    value = closeFrame();
                    closed = true;
                } else if (object) {
                    memberKey(m_frames.back());
                }
            } else {
                value = readScalar(c);
                closed = true;
            }
            // Hands finished values to their containers; containers that end
            // become finished values in turn.
            while (closed) {
                if (m_frames.size() == base)
                    return value;
                Frame &top = m_frames.back();
                if (top.object)
                    m_members[top.slot].second = std::move(value);
                else
                    m_items.push_back(std::move(value));
                if (next(top.object ? '}' : ']')) {
                    if (top.object)
                        memberKey(top);
                    closed = false;
                } else {
                    value = closeFrame();
                }
            }
        }
    }

    // The proxies' entries: an object of any values by name, at `depth`.
    QHash<QString, ProxyEntry> readEntries(int depth)
    {
        open(depth);
        expect('{');
        QHash<QString, ProxyEntry> out;
        ws();
        if (peek() == '}') {
            ++m_p;
            return out;
        }
        // A core's entry takes about 500 bytes: a table of about the right
        // size from the start is not rebuilt as it fills.
        out.reserve(std::min<qsizetype>((m_end - m_p) / 512, m_limits.maxKeysPerObject));
        int keys = 0;
        do {
            readEntryInto(depth, keys, out);
        } while (next('}'));
        return out;
    }

    // One `"name": value` of the proxies' object at `depth` into `out`.
    void readEntryInto(int depth, int &keys, QHash<QString, ProxyEntry> &out)
    {
        readKey(keys);
        QString name = QString::fromUtf8(m_key.data(), qsizetype(m_key.size()));
        m_entryKey = m_key;
        ProxyEntry entry = readEntry(depth, name);
        out.insert(std::move(name), std::move(entry)); // a repeated name: the last entry
    }

    // One entry of the proxies' object at `depth`, named `key`. A plain
    // proxy's object (a string "name" and "type", at most a string "now",
    // each once, the type not a group's) is checked and kept as its Proxy
    // and its place in the text; anything else is read as JSON.
    ProxyEntry readEntry(int depth, const QString &key)
    {
        ws();
        const char *start = m_p;
        if (!m_keepText || peek() != '{')
            return ProxyEntry(readValue(depth));
        open(depth + 1);
        ++m_p;
        ws();
        if (peek() == '}') {
            ++m_p;
            return ProxyEntry(Json::object());
        }
        enum { Name, Type, Now };
        std::array<std::string, 3> &fields = m_fields;
        std::array<bool, 3> seen {};
        bool plain = true;
        int keys = 0;
        do {
            readKey(keys);
            ws();
            const int which = m_key == "name" ? Name : m_key == "type" ? Type : m_key == "now" ? Now : -1;
            if (which >= 0) {
                if (seen[size_t(which)] || peek() != '"')
                    plain = false;
                seen[size_t(which)] = true;
                if (plain) {
                    fields[size_t(which)].clear();
                    readString(fields[size_t(which)]);
                    continue;
                }
            }
            skipValue(depth + 1);
        } while (next('}'));
        if (plain && seen[Name] && seen[Type] && !enumTryFromStored<GroupType>(fields[Type]).has_value()) {
            Proxy proxy;
            const std::string &name = fields[Name];
            // Its name is nearly always its key: the same text, shared.
            proxy.name = name == m_entryKey ? key : QString::fromUtf8(name.data(), qsizetype(name.size()));
            proxy.type = sharedType(fields[Type]);
            if (seen[Now])
                proxy.now = QString::fromUtf8(fields[Now].data(), qsizetype(fields[Now].size()));
            return ProxyEntry::fromText(m_owner, m_base + (start - m_begin), m_p - start, std::move(proxy));
        }
        // Read again, as JSON: the text is known to be well formed.
        Reader again(QByteArrayView(start, m_p - start), m_limits);
        return ProxyEntry(again.readValue(depth));
    }

    // A value at `depth` checked for its form and the limits, and passed over.
    void skipValue(int depth)
    {
        const size_t base = m_skips.size();
        for (;;) {
            ws();
            const int c = peek();
            bool closed = false;
            if (c == '{' || c == '[') {
                const bool object = c == '{';
                open(depth + int(m_skips.size() - base) + 1);
                ++m_p;
                m_skips.push_back(Skip{object, 0});
                ws();
                if (peek() == (object ? '}' : ']')) {
                    ++m_p;
                    m_skips.pop_back();
                    closed = true;
                } else if (object) {
                    readKey(m_skips.back().keys);
                }
            } else if (c == '"') {
                m_scratch.clear();
                readString(m_scratch);
                closed = true;
            } else {
                readScalar(c);
                closed = true;
            }
            while (closed) {
                if (m_skips.size() == base)
                    return;
                Skip &top = m_skips.back();
                if (next(top.object ? '}' : ']')) {
                    if (top.object)
                        readKey(top.keys);
                    closed = false;
                } else {
                    m_skips.pop_back();
                }
            }
        }
    }

    // The names of "all", at `depth`; `bad` when one of them is not a string.
    // A name with an entry in `entries` shares the entry's key.
    QStringList readNames(int depth, bool &bad, const QHash<QString, ProxyEntry> &entries)
    {
        open(depth);
        expect('[');
        QStringList out;
        ws();
        if (peek() == ']') {
            ++m_p;
            return out;
        }
        do {
            ws();
            if (peek() == '"') {
                readNameInto(entries, out);
            } else {
                readValue(depth);
                bad = true;
            }
        } while (next(']'));
        return out;
    }

    // The name at the reader (a string) into `out`, sharing the key of its
    // entry in `entries` when it has one.
    void readNameInto(const QHash<QString, ProxyEntry> &entries, QStringList &out)
    {
        m_key.clear();
        readString(m_key);
        const auto entry = asciiText(m_key, m_lookup) ? entries.constFind(m_lookup) : entries.cend();
        if (entry != entries.cend())
            out.append(entry.key());
        else
            out.append(QString::fromUtf8(m_key.data(), qsizetype(m_key.size())));
    }

    // The proxies data object at `depth`. A key's last value counts, so a
    // value of the wrong type is refused only when no later one replaces it.
    ProxiesData readProxiesData(int depth)
    {
        if (peek() != '{')
            throw DecodeError("expected object");
        open(depth);
        ++m_p;
        ProxiesData data;
        bool proxiesBad = false;
        bool allBad = false;
        ws();
        if (peek() == '}') {
            ++m_p;
            return data;
        }
        int keys = 0;
        do {
            readKey(keys);
            ws();
            const int c = peek();
            if (m_key == "proxies") {
                if (c == '{' && fedEntries(depth + 1, data.proxies)) {
                    proxiesBad = false;
                } else if (c == '{') {
                    data.proxies = readEntries(depth + 1);
                    proxiesBad = false;
                } else {
                    proxiesBad = !readValue(depth).is_null();
                    data.proxies.clear();
                }
            } else if (m_key == "all") {
                if (c == '[' && fedNames(depth + 1, data.all)) {
                    allBad = false;
                } else if (c == '[') {
                    bool bad = false;
                    data.all = readNames(depth + 1, bad, data.proxies);
                    allBad = bad;
                } else {
                    allBad = !readValue(depth).is_null();
                    data.all.clear();
                }
            } else {
                readValue(depth); // read for its form and limits only
            }
        } while (next('}'));
        if (proxiesBad)
            throw DecodeError("not an object", "proxies");
        if (allBad)
            throw DecodeError("not a list of strings", "all");
        return data;
    }

    const JsonLimits &limits() const { return m_limits; }

    [[noreturn]] void malformed(const char *what) const
    {
        throw DecodeError(std::string("malformed JSON at byte ") + std::to_string(m_p - m_begin) + ": " + what);
    }

    std::string m_key; // the last key or name read

private:
    // The entries read ahead (ProxiesAnswerFeed), when the proxies' object
    // at `depth` opens where they were read from: taken, and the reader
    // skips past the object.
    bool fedEntries(int depth, QHash<QString, ProxyEntry> &out);
    // The same for the names of "all" read ahead right after the entries.
    bool fedNames(int depth, QStringList &out);

    // The few protocol names of a large answer, one text each.
    QString sharedType(const std::string &type)
    {
        auto it = m_types.find(type);
        if (it == m_types.end())
            it = m_types.emplace(type, QString::fromUtf8(type.data(), qsizetype(type.size()))).first;
        return it->second;
    }

    // `text` into `out` in place when it is ASCII; false otherwise.
    static bool asciiText(const std::string &text, QString &out)
    {
        for (const char c : text) {
            if (uchar(c) >= 0x80)
                return false;
        }
        out.resize(qsizetype(text.size()));
        QChar *chars = out.data();
        for (size_t i = 0; i < text.size(); ++i)
            chars[i] = QChar(char16_t(uchar(text[i])));
        return true;
    }

    struct Skip
    {
        bool object;
        int keys;
    };

    struct Frame
    {
        bool object;
        size_t start; // its first member or item on the stacks
        int keys;
        size_t slot; // object: the member whose value comes next
        std::unique_ptr<std::unordered_map<std::string, size_t>> index; // object: key -> member, once large
    };

    // Reads a member's key and finds its place: a new member, or the one
    // with the same key (its value will be replaced).
    void memberKey(Frame &frame)
    {
        readKey(frame.keys);
        const size_t count = m_members.size() - frame.start;
        if (!frame.index && count >= indexFrom) {
            frame.index = std::make_unique<std::unordered_map<std::string, size_t>>();
            frame.index->reserve(count * 2);
            for (size_t i = frame.start; i < m_members.size(); ++i)
                frame.index->emplace(m_members[i].first, i);
        }
        if (frame.index) {
            const auto [it, added] = frame.index->try_emplace(m_key, m_members.size());
            if (!added) {
                frame.slot = it->second;
                return;
            }
        } else {
            for (size_t i = frame.start; i < m_members.size(); ++i) {
                if (m_members[i].first == m_key) {
                    frame.slot = i;
                    return;
                }
            }
        }
        frame.slot = m_members.size();
        m_members.emplace_back(m_key, Json());
    }

    // The top container, moved off the stacks at its final size.
    Json closeFrame()
    {
        Frame &frame = m_frames.back();
        Json out;
        if (frame.object) {
            out = Json::object();
            auto &entries = static_cast<Json::object_t::Container &>(out.get_ref<Json::object_t &>());
            entries.reserve(m_members.size() - frame.start);
            for (size_t i = frame.start; i < m_members.size(); ++i)
                entries.emplace_back(std::move(m_members[i].first), std::move(m_members[i].second));
            m_members.resize(frame.start);
        } else {
            out = Json::array();
            auto &items = out.get_ref<Json::array_t &>();
            items.reserve(m_items.size() - frame.start);
            for (size_t i = frame.start; i < m_items.size(); ++i)
                items.push_back(std::move(m_items[i]));
            m_items.resize(frame.start);
        }
        m_frames.pop_back();
        return out;
    }

    Json readScalar(int c)
    {
        switch (c) {
        case '"': {
            std::string s;
            readString(s);
            return Json(std::move(s));
        }
        case 't':
            literal("true");
            return Json(true);
        case 'f':
            literal("false");
            return Json(false);
        case 'n':
            literal("null");
            return Json(nullptr);
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return readNumber();
            malformed("an unexpected byte");
        }
    }

    void literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            malformed("a misspelt literal");
        m_p += word.size();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Integers that fit stay integers (signed when negative, else unsigned);
    // the rest are doubles, and one beyond a double's range is refused.
    Json readNumber()
    {
        const char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
        } else if (m_p < m_end && *m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        } else {
            malformed("a number without digits");
        }
        bool real = false;
        if (m_p < m_end && *m_p == '.') {
            real = true;
            ++m_p;
            if (m_p >= m_end || !isDigit(*m_p))
                malformed("a number without digits after '.'");
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            real = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || !isDigit(*m_p))
                malformed("a number without digits in its exponent");
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (!real) {
            if (negative) {
                Json::number_integer_t v = 0;
                if (std::from_chars(start, m_p, v).ec == std::errc())
                    return Json(v);
            } else {
                Json::number_unsigned_t v = 0;
                if (std::from_chars(start, m_p, v).ec == std::errc())
                    return Json(v);
            }
        }
        // As the generic parser reads it: strtod, in the C locale.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string token(start, size_t(m_p - start));
        const double d = strtod_l(token.c_str(), nullptr, cLocale);
        if (!std::isfinite(d))
            malformed("a number beyond a double's range");
        return Json(d);
    }

    int hex4()
    {
        if (m_end - m_p < 4)
            malformed("a short \\u escape");
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                malformed("a \\u escape that is not hexadecimal");
        }
        return v;
    }

    void escape(std::string &out)
    {
        ++m_p; // the backslash
        if (m_p >= m_end)
            malformed("an unterminated escape");
        switch (*m_p++) {
        case '"':
            out += '"';
            return;
        case '\\':
            out += '\\';
            return;
        case '/':
            out += '/';
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            malformed("an unknown escape");
        }
        unsigned cp = unsigned(hex4());
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                malformed("a high surrogate without its low one");
            m_p += 2;
            const unsigned low = unsigned(hex4());
            if (low < 0xDC00 || low > 0xDFFF)
                malformed("a high surrogate without its low one");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            malformed("a low surrogate alone");
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // One multi-byte UTF-8 sequence, checked as RFC 3629 gives them (no
    // overlong forms, no surrogates, nothing above U+10FFFF); left in place.
    void utf8Sequence()
    {
        const auto at = [&](ptrdiff_t i) { return m_p + i < m_end ? uchar(m_p[i]) : 0u; };
        const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
        const unsigned b0 = at(0);
        int length = 0;
        if (in(b0, 0xC2, 0xDF))
            length = in(at(1), 0x80, 0xBF) ? 2 : 0;
        else if (b0 == 0xE0)
            length = in(at(1), 0xA0, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
        else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF))
            length = in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
        else if (b0 == 0xED)
            length = in(at(1), 0x80, 0x9F) && in(at(2), 0x80, 0xBF) ? 3 : 0;
        else if (b0 == 0xF0)
            length = in(at(1), 0x90, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
        else if (in(b0, 0xF1, 0xF3))
            length = in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
        else if (b0 == 0xF4)
            length = in(at(1), 0x80, 0x8F) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
        if (length == 0)
            malformed("invalid UTF-8 in a string");
        m_p += length;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    JsonLimits m_limits;
    QByteArray m_owner; // the text, when entries may keep their place in it
    bool m_keepText = false; // plain proxies' entries keep their place in the text
    qsizetype m_base = 0; // the offset of m_begin in the text
    ProxiesAnswerFeed::State *m_fed = nullptr;
    std::string m_entryKey; // the key of the entry being read
    QString m_lookup; // a name being looked up
    std::string m_scratch; // a string passed over
    std::array<std::string, 3> m_fields; // an entry's name, type and choice
    std::unordered_map<std::string, QString> m_types;
    std::vector<Skip> m_skips;
    std::vector<Frame> m_frames;
    std::vector<std::pair<std::string, Json>> m_members;
    std::vector<Json> m_items;
};

} // namespace

struct ProxiesAnswerFeed::State
{
    explicit State(const JsonLimits &limits)
        : reader(QByteArrayView(), limits)
    {
    }

    // What the feed has made of the line so far.
    enum class Phase {
        head, // waiting for the envelope's first bytes
        entries, // reading the proxies' entries
        ready, // the proxies' object read whole
        declined, // left to the usual reading
    };
    Phase phase = Phase::head;
    Reader reader;
    qsizetype objectStart = -1; // the proxies object's "{"
    qsizetype objectEnd = -1; // just past its "}"
    int depth = 3; // the proxies object's: in "data", in the envelope
    qsizetype next = 0; // where the next entry starts (after "{" or ",")
    // The scan for the next entry's end: where it goes on, and what it is in.
    qsizetype scan = 0;
    int nesting = 0;
    bool inString = false;
    bool escaped = false;
    int keys = 0; // of the proxies object, counted as the reader counts them
    QHash<QString, ProxyEntry> entries;
    bool entriesTaken = false;
    // The names of "all" when the list follows the proxies object at once
    // (`,"all":[`, as a core writes it): read ahead too.
    enum class Names { waiting, reading, ready, dropped };
    Names names = Names::waiting;
    qsizetype namesStart = -1; // the list's "["
    qsizetype namesEnd = -1; // just past its "]"
    QStringList all;
    bool namesTaken = false;

    void decline()
    {
        phase = Phase::declined;
        entries = QHash<QString, ProxyEntry>();
        dropNames();
    }

    void dropNames()
    {
        names = Names::dropped;
        all = QStringList();
    }

    // The envelope up to the proxies object's "{": `{"method": "getProxies",
    // ..., "data": {..., "proxies": {`, keys in that order, others between.
    // False while the bytes may not hold it yet.
    bool readHead(const char *line, qsizetype size, bool whole)
    {
        // The envelope's few keys come first: 64 KB hold them, or the line
        // is not one this feed reads.
        constexpr qsizetype headBytes = qsizetype(64) << 10;
        if (size < headBytes && !whole)
            return false;
        try {
            reader.point(line, line + size, 0);
            reader.ws();
            if (reader.peek() != '{')
                return decline(), true;
            reader.open(1);
            reader.expect('{');
            int envelopeKeys = 0;
            bool method = false;
            for (;;) {
                reader.readKey(envelopeKeys);
                reader.ws();
                if (reader.m_key == "data")
                    break;
                if (reader.m_key == "method") {
                    if (method || reader.readValue(1) != Json("getProxies"))
                        return decline(), true;
                    method = true;
                } else {
                    reader.readValue(1);
                }
                if (!reader.next('}'))
                    return decline(), true;
            }
            if (!method || reader.peek() != '{')
                return decline(), true;
            reader.open(2);
            reader.expect('{');
            int dataKeys = 0;
            for (;;) {
                reader.readKey(dataKeys);
                reader.ws();
                if (reader.m_key == "proxies")
                    break;
                reader.readValue(2);
                if (!reader.next('}'))
                    return decline(), true;
            }
            if (reader.peek() != '{')
                return decline(), true;
            objectStart = reader.pos();
            reader.open(depth);
            reader.expect('{');
            next = scan = reader.pos();
            phase = Phase::entries;
        } catch (const std::exception &) {
            decline();
        }
        return true;
    }

    // The end of the entry from `next`: the "," or "}" after it outside any
    // string or container, or -1 while it has not arrived.
    qsizetype entryEnd(const char *line, qsizetype size)
    {
        for (qsizetype i = scan; i < size; ++i) {
            const char c = line[i];
            if (escaped) {
                escaped = false;
            } else if (inString) {
                if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++nesting;
            } else if (c == '}' || c == ']') {
                if (nesting == 0) {
                    scan = i;
                    return i;
                }
                --nesting;
            } else if (c == ',' && nesting == 0) {
                scan = i;
                return i;
            }
        }
        scan = size;
        return -1;
    }

    void readEntries(const char *line, qsizetype size)
    {
        try {
            while (phase == Phase::entries) {
                const qsizetype end = entryEnd(line, size);
                if (end < 0)
                    return;
                reader.point(line + next, line + end, next);
                reader.ws();
                const bool empty = reader.exhausted();
                if (line[end] == ']')
                    return decline();
                if (empty && line[end] == '}' && keys == 0) {
                    // {}: no entries.
                } else {
                    reader.readEntryInto(depth, keys, entries);
                    reader.ws();
                    if (!reader.exhausted())
                        return decline();
                }
                next = scan = end + 1;
                nesting = 0;
                if (line[end] == '}') {
                    objectEnd = end + 1;
                    phase = Phase::ready;
                }
            }
        } catch (const std::exception &) {
            decline();
        }
    }

    void readNames(const char *line, qsizetype size)
    {
        try {
            if (names == Names::waiting) {
                static constexpr std::string_view lead = R"(,"all":[)";
                if (size - objectEnd < qsizetype(lead.size()))
                    return;
                if (std::string_view(line + objectEnd, lead.size()) != lead)
                    return dropNames();
                namesStart = objectEnd + qsizetype(lead.size()) - 1;
                reader.open(depth);
                next = scan = namesStart + 1;
                nesting = 0;
                names = Names::reading;
            }
            while (names == Names::reading) {
                const qsizetype end = entryEnd(line, size);
                if (end < 0)
                    return;
                if (line[end] == '}')
                    return dropNames();
                reader.point(line + next, line + end, next);
                reader.ws();
                if (reader.exhausted() && line[end] == ']' && all.isEmpty()) {
                    // []: no names.
                } else {
                    if (reader.peek() != '"')
                        return dropNames(); // left to the usual reading, which refuses it
                    reader.readNameInto(entries, all);
                    reader.ws();
                    if (!reader.exhausted())
                        return dropNames();
                }
                next = scan = end + 1;
                nesting = 0;
                if (line[end] == ']') {
                    namesEnd = end + 1;
                    names = Names::ready;
                }
            }
        } catch (const std::exception &) {
            dropNames();
        }
    }
};

ProxiesAnswerFeed::ProxiesAnswerFeed(const JsonLimits &limits)
    : d(std::make_unique<State>(limits))
{
}

ProxiesAnswerFeed::~ProxiesAnswerFeed() = default;

void ProxiesAnswerFeed::feed(const char *line, qsizetype size, bool whole)
{
    if (d->phase == State::Phase::head && !d->readHead(line, size, whole))
        return;
    if (d->phase == State::Phase::entries)
        d->readEntries(line, size);
    if (d->phase == State::Phase::ready && (d->names == State::Names::waiting || d->names == State::Names::reading))
        d->readNames(line, size);
    if (whole && d->phase != State::Phase::ready)
        d->decline();
    if (whole && d->names != State::Names::ready)
        d->dropNames();
}

bool ProxiesAnswerFeed::ready() const
{
    return d->phase == State::Phase::ready;
}

bool ProxiesAnswerFeed::declined() const
{
    return d->phase == State::Phase::declined;
}

qsizetype ProxiesAnswerFeed::entryCount() const
{
    return d->entries.size() + d->all.size();
}

void ProxiesAnswerFeed::reset()
{
    const JsonLimits limits = d->reader.limits();
    d = std::make_unique<State>(limits);
}

namespace {

bool Reader::fedEntries(int depth, QHash<QString, ProxyEntry> &out)
{
    ProxiesAnswerFeed::State *fed = m_fed;
    if (!fed || fed->entriesTaken || fed->phase != ProxiesAnswerFeed::State::Phase::ready || fed->objectStart != pos()
        || fed->depth != depth)
        return false;
    fed->entriesTaken = true;
    out = std::move(fed->entries);
    fed->entries = QHash<QString, ProxyEntry>();
    for (auto it = out.begin(); it != out.end(); ++it)
        it->attachText(m_owner);
    jumpTo(fed->objectEnd);
    return true;
}

bool Reader::fedNames(int depth, QStringList &out)
{
    ProxiesAnswerFeed::State *fed = m_fed;
    if (!fed || fed->namesTaken || fed->names != ProxiesAnswerFeed::State::Names::ready || fed->namesStart != pos()
        || fed->depth != depth)
        return false;
    fed->namesTaken = true;
    out = std::move(fed->all);
    fed->all = QStringList();
    jumpTo(fed->namesEnd);
    return true;
}

} // namespace

// Kept as text, the entry was checked within the limits it was read under
// (its depth counted from the answer's top); it is read again without them.
Json ProxyEntry::toJson() const
{
    if (m_text.isNull())
        return m_json;
    Reader reader(QByteArrayView(m_text.constData() + m_offset, m_size), JsonLimits { INT_MAX / 2, INT_MAX });
    return reader.readValue(0);
}

ProxiesData readProxiesData(const QByteArray &text, const JsonLimits &limits)
{
    Reader reader(text, limits);
    reader.skipBom();
    reader.ws();
    ProxiesData data = reader.readProxiesData(1);
    reader.ws();
    if (!reader.atEnd())
        reader.malformed("more after the value");
    return data;
}

std::optional<ActionResult> readProxiesAnswer(const QByteArray &line, const JsonLimits &limits, ProxiesAnswerFeed *fed)
{
    try {
        Reader reader(line, limits);
        if (fed)
            reader.takeEntriesFrom(fed->d.get());
        reader.ws();
        if (reader.peek() != '{')
            return std::nullopt;
        reader.open(1);
        reader.expect('{');
        Json envelope = Json::object();
        std::shared_ptr<ProxiesData> records;
        bool method = false;
        bool id = false;
        bool code = false;
        int keys = 0;
        reader.ws();
        if (reader.peek() == '}')
            return std::nullopt;
        do {
            reader.readKey(keys);
            reader.ws();
            const std::string &key = reader.m_key;
            if (key == "data") {
                // Taken only when the answer is known to be one to read this way.
                if (records || !method || reader.peek() != '{')
                    return std::nullopt;
                records = std::make_shared<ProxiesData>(reader.readProxiesData(2));
            } else if (key == "method" || key == "id" || key == "code") {
                bool &seen = key == "method" ? method : key == "id" ? id : code;
                if (seen)
                    return std::nullopt;
                seen = true;
                std::string name = key;
                Json value = reader.readValue(1);
                if (name == "method" && value != Json("getProxies"))
                    return std::nullopt;
                envelope[name] = std::move(value);
            } else {
                reader.readValue(1); // read for its form and limits only
            }
        } while (reader.next('}'));
        reader.ws();
        if (!reader.atEnd() || !records)
            return std::nullopt;
        ActionResult answer = ActionResult::fromJson(envelope);
        if (!answer.id || answer.id->isEmpty())
            return std::nullopt;
        answer.proxiesData = std::move(records);
        return answer;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

namespace {

// The fields of a log event's record, read by hand: a string or null each,
// once; anything else is left to the general reading.
struct LogFields
{
    std::optional<LogLevel> level;
    std::optional<QString> payload;
};

// The log record `{"LogLevel": .., "Payload": .., "dateTime": ..}` at `depth`
// into `out`; false for anything the general reading might read otherwise.
bool readLogRecord(Reader &reader, int depth, LogFields &out)
{
    reader.open(depth);
    reader.expect('{');
    reader.ws();
    if (reader.peek() == '}') {
        reader.expect('}');
        return true;
    }
    bool levelSeen = false;
    bool payloadSeen = false;
    bool timeSeen = false;
    int keys = 0;
    std::string text;
    do {
        reader.readKey(keys);
        reader.ws();
        const std::string &key = reader.m_key;
        const bool level = key == "LogLevel";
        const bool payload = key == "Payload";
        const bool time = key == "dateTime";
        if (!level && !payload && !time) {
            reader.skipValue(depth);
            continue;
        }
        bool &seen = level ? levelSeen : payload ? payloadSeen : timeSeen;
        if (seen)
            return false;
        seen = true;
        if (reader.peek() == 'n') {
            reader.skipValue(depth); // null keeps the default
            continue;
        }
        if (reader.peek() != '"')
            return false;
        text.clear();
        reader.readString(text);
        if (level) {
            out.level = enumTryFromStored<LogLevel>(text);
            if (!out.level)
                return false;
        } else if (payload) {
            out.payload = QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
    } while (reader.next('}'));
    return true;
}

} // namespace

std::optional<Log> readLogEvent(QByteArrayView line, const JsonLimits &limits)
{
    try {
        Reader reader(line, limits);
        reader.skipBom();
        reader.ws();
        if (reader.peek() != '{')
            return std::nullopt;
        reader.open(1);
        reader.expect('{');
        reader.ws();
        if (reader.peek() == '}')
            return std::nullopt;
        bool methodSeen = false;
        bool dataSeen = false;
        bool idSeen = false;
        bool codeSeen = false;
        bool isLog = false;
        bool recordSeen = false;
        LogFields fields;
        int keys = 0;
        std::string text;
        do {
            reader.readKey(keys);
            reader.ws();
            const std::string key = reader.m_key;
            if (key == "method" || key == "id") {
                bool &seen = key == "method" ? methodSeen : idSeen;
                if (seen || reader.peek() != '"')
                    return std::nullopt;
                seen = true;
                text.clear();
                reader.readString(text);
                if (key == "method" ? !enumTryFromStored<ActionMethod>(text) : !text.empty())
                    return std::nullopt;
            } else if (key == "code") {
                if (codeSeen)
                    return std::nullopt;
                codeSeen = true;
                const Json code = reader.readValue(1);
                if (!code.is_null() && !(code.is_number() && (code.get<double>() == 0 || code.get<double>() == -1)))
                    return std::nullopt;
            } else if (key == "data") {
                // The event: {"type": "log", "data": {the record}}.
                if (dataSeen || reader.peek() != '{')
                    return std::nullopt;
                dataSeen = true;
                reader.open(2);
                reader.expect('{');
                reader.ws();
                if (reader.peek() == '}')
                    return std::nullopt;
                bool typeSeen = false;
                int eventKeys = 0;
                do {
                    reader.readKey(eventKeys);
                    reader.ws();
                    const std::string eventKey = reader.m_key;
                    if (eventKey == "type") {
                        if (typeSeen || reader.peek() != '"')
                            return std::nullopt;
                        typeSeen = true;
                        text.clear();
                        reader.readString(text);
                        isLog = text == "log";
                        if (!isLog)
                            return std::nullopt;
                    } else if (eventKey == "data") {
                        if (recordSeen || reader.peek() != '{' || !readLogRecord(reader, 3, fields))
                            return std::nullopt;
                        recordSeen = true;
                    } else {
                        reader.skipValue(2);
                    }
                } while (reader.next('}'));
            } else {
                reader.skipValue(1);
            }
        } while (reader.next('}'));
        reader.ws();
        if (!reader.atEnd() || !methodSeen || !idSeen || !isLog || !recordSeen)
            return std::nullopt;
        Log log;
        if (fields.level)
            log.logLevel = *fields.level;
        if (fields.payload)
            log.payload = std::move(*fields.payload);
        log.dateTime = logTimestampText();
        return log;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

} // namespace tv::core

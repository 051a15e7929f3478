#pragma once

// JSON helpers shared by every record of the application.
//
// Stored and exchanged documents keep their key order, so the one JSON type of
// the code base is nlohmann's ordered_json. QJsonObject sorts its keys and never
// carries a stored or sent document.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tv {

using Json = nlohmann::ordered_json;

// A document, or a part of one, that cannot be read. The message names the key
// path and what was wrong, e.g. "patchClashConfig.mode: 'Rule' is not one of rule, global, direct".
class DecodeError : public std::invalid_argument
{
public:
    explicit DecodeError(const std::string &reason, const std::string &path = {});

    const std::string &reason() const { return m_reason; }
    const std::string &path() const { return m_path; }

    // The same error seen one level up: `key` (a field key, or "[3]" for a list
    // position) is put in front of the path.
    DecodeError within(const std::string &key) const;

private:
    std::string m_reason;
    std::string m_path;
};

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}

inline QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

// A short name of the JSON type of `j` for error messages ("string", "object", ...).
std::string jsonTypeName(const Json &j);

// What a JSON text from outside may hold. Both limits are checked while the
// parser runs, so a hostile text is refused before it costs more than the
// limit: nothing that walks a parsed value (copy, dump, comparison, the text
// form, record decoding) ever meets a value nested deeper than `maxDepth`.
// The size of a text is limited by its source (the HTTP size guards, the core
// link's line length).
struct JsonLimits
{
    int maxDepth = 128; // objects and arrays inside one another
    int maxKeysPerObject = 10000;
};

// The limits every parse below applies; a test may replace them.
JsonLimits jsonLimits();
void setJsonLimits(JsonLimits limits);

// Parses UTF-8 JSON text within jsonLimits(), keeping the key order of the
// text; throws DecodeError on malformed text or a text beyond the limits.
// Linear in the size of the text, however many keys an object has.
Json parseJson(const QByteArray &text);
Json parseJson(const std::string &text);
// The same within other limits (a peer whose documents are larger by nature).
Json parseJson(const QByteArray &text, const JsonLimits &limits);

// The same for documents whose key order means nothing (the replies of the
// panel and of DNS resolvers): parsed into a sorted object, and handed back
// with the keys in sorted order.
Json parseJsonUnordered(const QByteArray &text);
Json parseJsonUnordered(const std::string &text);

// Compact UTF-8 JSON text. Invalid UTF-8 in strings is replaced, never thrown on.
QByteArray dumpJson(const Json &j);
std::string dumpJsonStd(const Json &j);

// Deep equality of untyped values: objects compare as maps (order plays no
// part), arrays element by element, numbers by value (1 equals 1.0).
bool jsonDeepEqual(const Json &a, const Json &b);

// A hash that agrees with jsonDeepEqual: object entries are combined without
// regard to their order.
size_t jsonDeepHash(const Json &j, size_t seed = 0);

// Text form of an untyped value: texts as they are, lists as [a, b], maps as {k: v}.
// Walks the value without recursion, so any depth is safe.
QString jsonText(const Json &j);

} // namespace tv

/*
 * Turns the first YAML document in a string into ordered JSON by letting yaml-cpp's parser fire
 * events at a builder. Containers wait on a stack while they are being read, and each finished
 * value, scalar, alias or closed container, goes through one routine that places it in its parent
 * or at the root. Every node is charged to a byte budget before it is stored, and aliases are
 * charged for the full size of what they copy. Any error leaves as an exception, so no partial
 * result is returned.
 */
#include "YamlToJson.h"

#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

namespace tv::tools {

namespace {

using Json = nlohmann::ordered_json;

// Flat charge per node; a scalar adds its text length, so "abc" costs 32 + 3 = 35.
constexpr std::size_t nodeBytes = 32;

std::string at(const YAML::Mark &mark)
{
    // yaml-cpp counts lines from zero, hence the + 1.
    return "yaml: line " + std::to_string(mark.line + 1) + ": ";
}

class Builder : public YAML::EventHandler
{
public:
    Builder(const YamlScalarReader &scalar, const YamlLimits &limits)
        : m_scalar(scalar)
        , m_limits(limits)
    {
    }

    // Moves the root out, so call it once, after parsing. With no document in the input the root
    // is still null.
    Json take() { return std::move(m_root); }

    void OnDocumentStart(const YAML::Mark &) override { }
    void OnDocumentEnd() override { }

    void OnNull(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        count(mark, nodeBytes);
        // The event carries no source text, so a null used as a key becomes "null" however it was
        // written.
        remember(anchor, Json(nullptr), nodeBytes, std::string("null"));
        put(mark, Json(nullptr), "null");
    }

    void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor, const std::string &value) override
    {
        const std::size_t bytes = nodeBytes + value.size();
        count(mark, bytes);
        Json v = m_scalar(tag, value);
        // Keeps the raw text beside the converted value because keys use the text: in "1: a" the
        // key is "1", whatever the reader made of it.
        remember(anchor, v, bytes, value);
        put(mark, std::move(v), value);
    }

    void OnAlias(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        const auto it = m_anchors.find(anchor);
        if (it == m_anchors.end())
            throw YamlError(at(mark) + "unknown anchor");
        const Anchored &anchored = it->second;
        if (!anchored.complete)
            throw YamlError(at(mark) + "an alias refers to the node that contains it (recursive alias)");
        // Charged before the copy is made: ten aliases to a 1000-byte anchor add 10000.
        count(mark, anchored.bytes);
        put(mark, Json(anchored.value), anchored.keyText ? *anchored.keyText : std::optional<std::string>());
    }

    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor, YAML::EmitterStyle::value) override
    {
        open(mark, Json::array(), anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor, YAML::EmitterStyle::value) override
    {
        open(mark, Json::object(), anchor);
    }
    void OnMapEnd() override { close(); }

private:
    struct Anchored
    {
        bool complete = false;
        Json value;
        std::size_t bytes = 0;
        std::optional<std::string> keyText; // a scalar's own text, for use as a key
    };

    struct Open
    {
        Json value;
        YAML::Mark mark;
        YAML::anchor_t anchor;
        // Running total before this container's own charge; the difference at close is the size of
        // the whole subtree.
        std::size_t bytesAtStart;
        std::optional<std::string> key; // the key read, waiting for its value
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index; // key -> place
    };

    void count(const YAML::Mark &mark, std::size_t bytes)
    {
        // Written as a subtraction so that a huge size cannot wrap around; m_bytes never exceeds
        // the limit, so the right side cannot go below zero.
        if (bytes > m_limits.maxExpandedBytes - m_bytes)
            throw YamlError(at(mark) + "the document expands to more than " + std::to_string(m_limits.maxExpandedBytes >> 20)
                            + " MB (too many aliases)");
        m_bytes += bytes;
    }

    void remember(YAML::anchor_t anchor, const Json &value, std::size_t bytes, std::optional<std::string> keyText)
    {
        if (anchor == YAML::NullAnchor)
            return;
        m_anchors[anchor] = Anchored { true, value, bytes, std::move(keyText) };
    }

    void open(const YAML::Mark &mark, Json container, YAML::anchor_t anchor)
    {
        count(mark, nodeBytes);
        // Rejects a container in key position before its contents are read.
        if (!m_stack.empty() && m_stack.back().value.is_object() && !m_stack.back().key)
            throw YamlError(at(mark) + "a map key must be a scalar");
        if (anchor != YAML::NullAnchor)
            m_anchors[anchor] = Anchored {}; // open: an alias to it now would be recursive
        // count() has already added nodeBytes, so it is taken off again. From a total of 100, a
        // list holding "ab" goes to 132, then 166, and close() records 66.
        m_stack.push_back(Open { std::move(container), mark, anchor, m_bytes - nodeBytes, std::nullopt, nullptr });
    }

    void close()
    {
        // Popped first so that put() sees the parent on top of the stack; the anchor's copy must
        // be taken before the value is moved away.
        Open done = std::move(m_stack.back());
        m_stack.pop_back();
        if (done.anchor != YAML::NullAnchor)
            m_anchors[done.anchor] = Anchored { true, done.value, m_bytes - done.bytesAtStart, std::nullopt };
        put(done.mark, std::move(done.value), std::nullopt);
    }

    // The value just read goes to the root, the end of the open list, or the
    // open map (as its next key, or as the value of the key read before).
    void put(const YAML::Mark &mark, Json &&value, const std::optional<std::string> &keyText)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Open &top = m_stack.back();
        if (top.value.is_array()) {
            top.value.get_ref<Json::array_t &>().push_back(std::move(value));
            return;
        }
        if (!top.key) {
            if (!keyText)
                throw YamlError(at(mark) + "a map key must be a scalar");
            top.key = *keyText;
            return;
        }
        // Appends to the vector beneath ordered_map, bypassing its linear key search; the index
        // alone keeps keys unique.
        auto &entries = static_cast<Json::object_t::Container &>(top.value.get_ref<Json::object_t &>());
        if (!top.index)
            top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        // A repeated key keeps its first place and takes the last value: a: 1, b: 2, a: 3 gives a:
        // 3, b: 2. Positions stay valid when the vector reallocates.
        const auto [it, added] = top.index->emplace(*top.key, entries.size());
        if (added)
            entries.emplace_back(std::move(*top.key), std::move(value));
        else
            entries[it->second].second = std::move(value);
        // An empty key makes the next value in this map be read as a key.
        top.key.reset();
    }

    // Held by reference, so the reader must outlive the builder.
    const YamlScalarReader &m_scalar;
    YamlLimits m_limits;
    Json m_root;
    std::size_t m_bytes = 0;
    std::vector<Open> m_stack;
    std::unordered_map<YAML::anchor_t, Anchored> m_anchors;
};

} // namespace

nlohmann::ordered_json yamlToJson(const std::string &text, const YamlScalarReader &scalar, const YamlLimits &limits)
{
    std::istringstream in(text);
    Builder builder(scalar, limits);
    try {
        YAML::Parser parser(in);
        // Handles one document; any that follow in the text are not converted.
        parser.HandleNextDocument(builder);
    } catch (const YAML::Exception &e) {
        throw YamlError(std::string("yaml: ") + e.what());
    }
    return builder.take();
}

} // namespace tv::tools

#pragma once

// Profile YAML read into JSON for the developer tools (config-gen, core-sim).
// The text is read event by event and the JSON built as it goes, so that
// what a hostile profile can do stays bounded:
// - an alias to a node that is still open (`a: &a [*a]`) is refused instead
//   of building an endless value;
// - aliases are expanded by copy, and the expanded document may not grow
//   past a size limit (nested aliases double it at every level: "billion
//   laughs");
// - keys go into a map in linear time, however many there are (a repeated
//   key takes the last value at the place of the first).
// Nesting is bounded by the YAML parser itself.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace tv::tools {

// A text the reader refuses: malformed YAML or beyond the limits. The text
// reads like the core's: "yaml: line 3: ...".
class YamlError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct YamlLimits
{
    // Texts count their bytes, every node 32 more (about what it takes in
    // memory); aliases count what they expand to.
    std::size_t maxExpandedBytes = 32u * 1024 * 1024;
};

// A scalar as a JSON value: `tag` is "?" for a plain scalar, "!" for a quoted
// one, else the explicit tag. Null scalars (empty, "~", "null") come as null
// without a call.
using YamlScalarReader = std::function<nlohmann::ordered_json(const std::string &tag, const std::string &value)>;

// The first document of `text` (null when there is none). Map keys are
// texts: a scalar's own text, "null" for a null key; a key that is a map or
// a list is refused. Throws YamlError.
nlohmann::ordered_json yamlToJson(const std::string &text, const YamlScalarReader &scalar, const YamlLimits &limits = {});

} // namespace tv::tools

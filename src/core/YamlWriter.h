#pragma once

// YAML text of a JSON document, for the core's configuration file.
//
// Block style with two-space indentation, maps in their key order, empty maps
// and lists as {} and []. A text whose plain form a YAML reader would take for
// something else (a boolean such as "yes" or "on", a null, a number such as
// "0x1F" or "10.0.0.1", the empty text) is double-quoted; texts with YAML
// indicators are quoted by the emitter itself; multi-line texts are literal
// blocks. Every line ends with "\n", the last one included.
//
// Works on libyaml's event emitter, several times faster than yaml-cpp's on
// large documents. Safe to call from any thread.

#include "base/Json.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tv::core {

class YamlWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Receives the text in pieces, in order.
using YamlSink = std::function<void(std::string_view chunk)>;

// Throws YamlWriteError, e.g. for a text that is not valid UTF-8.
std::string toYaml(const Json &document);
// The same text handed to `sink` piece by piece as the emitter writes it, so a
// large document never sits in memory as one text. A failure of the sink is
// raised as it was thrown.
void writeYaml(const Json &document, const YamlSink &sink);

// True when `text` written plain would be read back as another type than text.
bool yamlPlainChangesType(std::string_view text);

} // namespace tv::core

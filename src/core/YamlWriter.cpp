/*
 * Turns a JSON document into YAML text by walking it recursively and feeding libyaml one event per
 * scalar and per start or end of a container. Texts and map keys go through a check that forces
 * double quotes where a plain form would change type; numbers, booleans and null bypass it and are
 * written plain. libyaml buffers the bytes and hands them back through a C callback, which passes
 * them to the caller's sink. An exception from the sink is parked in the emitter object and
 * rethrown once libyaml has returned, so a failed run may already have delivered the first part of
 * the text.
 */
#include "core/YamlWriter.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <yaml.h>

namespace tv::core {

namespace {

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> words)
{
    for (const auto w : words) {
        if (s == w)
            return true;
    }
    return false;
}

// Texts that YAML 1.1 or 1.2 readers resolve to null, a boolean, infinity or
// not-a-number, or that have a meaning of their own as a key.
bool isReservedWord(std::string_view s)
{
    // A new word has to go under the case of its own length, or it will not be found.
    switch (s.size()) {
    case 1:
        return isOneOf(s, { "~", "y", "Y", "n", "N", "=" });
    case 2:
        return isOneOf(s, { "no", "No", "NO", "on", "On", "ON", "<<" });
    case 3:
        return isOneOf(s, { "yes", "Yes", "YES", "off", "Off", "OFF" });
    case 4:
        return isOneOf(s, { "null", "Null", "NULL", "true", "True", "TRUE", ".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN" });
    case 5:
        return isOneOf(s, { "false", "False", "FALSE", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF" });
    default:
        return false;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Anything a reader might take for a number: decimal, octal, hexadecimal and
// binary integers, floats with or without exponent, underscores and the
// sexagesimal "1:30" of YAML 1.1. Broader than any one reader's rules on
// purpose; quoting a text that needs none costs two characters.
bool looksNumeric(std::string_view s)
{
    // After an optional sign the text must begin with a digit, or with a dot and a digit: "-5" and
    // ".5" go on, while "face", "-" and "." stop here and count as text.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i >= s.size())
        return false;
    if (!isDigit(s[i]) && !(s[i] == '.' && i + 1 < s.size() && isDigit(s[i + 1])))
        return false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        const bool allowed = isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X' || c == 'o'
            || c == 'O' || c == '_' || c == '.' || c == ':' || c == '+' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

class Emitter
{
public:
    Emitter()
    {
        // A throw here skips the destructor, so yaml_emitter_delete does not run on an emitter
        // that was not initialised.
        if (!yaml_emitter_initialize(&m_emitter))
            throw YamlWriteError("YAML emitter could not be created");
        // libyaml keeps this pointer for its callbacks, so the object must stay at its address;
        // hence the deleted copies.
        yaml_emitter_set_output(&m_emitter, &Emitter::write, this);
        yaml_emitter_set_encoding(&m_emitter, YAML_UTF8_ENCODING);
        yaml_emitter_set_unicode(&m_emitter, 1);
        yaml_emitter_set_indent(&m_emitter, 2);
        // A negative width means no limit, so long texts are not folded over several lines.
        yaml_emitter_set_width(&m_emitter, -1);
        yaml_emitter_set_break(&m_emitter, YAML_LN_BREAK);
    }
    ~Emitter() { yaml_emitter_delete(&m_emitter); }
    Emitter(const Emitter &) = delete;
    Emitter &operator=(const Emitter &) = delete;

    void run(const Json &document, const YamlSink &sink)
    {
        // Just the address is kept, so the sink has to outlive this call.
        m_sink = &sink;
        yaml_event_t e;
        yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
        emit(e);
        // The last argument makes the document start implicit, so no "---" line is written; the
        // end event below does the same for "...".
        yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
        emit(e);
        node(document);
        yaml_document_end_event_initialize(&e, 1);
        emit(e);
        yaml_stream_end_event_initialize(&e);
        emit(e);
        if (!yaml_emitter_flush(&m_emitter))
            fail();
        // Checked after the flush, because libyaml holds bytes back in its buffer and m_last knows
        // just those already delivered.
        if (m_last != '\n')
            sink(std::string_view("\n"));
    }

private:
    // Called from C: a failure of the sink is kept and raised after the
    // emitter has given up, never thrown through libyaml.
    static int write(void *data, unsigned char *buffer, size_t size)
    {
        // The chunk points into libyaml's buffer, which is reused after the return, so a sink has
        // to copy what it wants to keep.
        auto *self = static_cast<Emitter *>(data);
        if (size == 0)
            return 1;
        try {
            (*self->m_sink)(std::string_view(reinterpret_cast<const char *>(buffer), size));
            self->m_last = static_cast<char>(buffer[size - 1]);
            return 1;
        } catch (...) {
            // Returning 0 makes the running libyaml call fail, which leads to fail() and the
            // rethrow there.
            self->m_error = std::current_exception();
            return 0;
        }
    }

    [[noreturn]] void fail()
    {
        // The sink's own exception goes first, since libyaml reports it as no more than a general
        // write error.
        if (m_error)
            std::rethrow_exception(m_error);
        throw YamlWriteError(std::string("YAML: ") + (m_emitter.problem ? m_emitter.problem : "emitter error"));
    }

    void emit(yaml_event_t &e)
    {
        // The emitter takes the event over, also when it fails.
        if (!yaml_emitter_emit(&m_emitter, &e))
            fail();
    }

    void scalar(std::string_view text, yaml_scalar_style_t style)
    {
        yaml_event_t e;
        const auto *bytes = reinterpret_cast<const yaml_char_t *>(text.data());
        // The two 1s let the scalar go without a tag in plain and in quoted form. libyaml checks
        // the UTF-8 and copies the bytes here, so `text` may be a temporary.
        if (!yaml_scalar_event_initialize(&e, nullptr, nullptr, bytes, static_cast<int>(text.size()), 1, 1, style))
            throw YamlWriteError("YAML: text is not valid UTF-8");
        emit(e);
    }

    void plain(std::string_view text) { scalar(text, YAML_PLAIN_SCALAR_STYLE); }

    void string(std::string_view s)
    {
        // The styles are requests: libyaml falls back to double quotes when a literal block cannot
        // hold the text, for instance one ending in a space, and in the last case it picks plain
        // or quoted itself.
        if (yamlPlainChangesType(s))
            scalar(s, YAML_DOUBLE_QUOTED_SCALAR_STYLE);
        else if (s.find('\n') != std::string_view::npos)
            scalar(s, YAML_LITERAL_SCALAR_STYLE);
        else
            scalar(s, YAML_ANY_SCALAR_STYLE);
    }

    void number(double d)
    {
        // JSON has no form for these values and dump() would give "null", so they get YAML's
        // spelling first.
        if (std::isnan(d))
            return plain(".nan");
        if (std::isinf(d))
            return plain(d > 0 ? ".inf" : "-.inf");
        // dump() keeps a fraction on whole values: 5.0 becomes "5.0" and is read back as a float,
        // not an integer.
        plain(Json(d).dump());
    }

    void node(const Json &j)
    {
        yaml_event_t e;
        switch (j.type()) {
        case Json::value_t::object:
            yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
            emit(e);
            for (auto it = j.begin(); it != j.end(); ++it) {
                // Keys are treated like text values, so a key "on" or "1" is quoted and remains a
                // string.
                string(it.key());
                node(it.value());
            }
            yaml_mapping_end_event_initialize(&e);
            emit(e);
            break;
        case Json::value_t::array:
            yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
            emit(e);
            for (const auto &item : j)
                node(item);
            yaml_sequence_end_event_initialize(&e);
            emit(e);
            break;
        case Json::value_t::string:
            string(j.get_ref<const std::string &>());
            break;
        case Json::value_t::boolean:
            plain(j.get<bool>() ? "true" : "false");
            break;
        case Json::value_t::number_integer:
            plain(std::to_string(j.get<std::int64_t>()));
            break;
        // Kept apart from the signed case so that values above the int64 maximum, up to
        // 18446744073709551615, keep their digits.
        case Json::value_t::number_unsigned:
            plain(std::to_string(j.get<std::uint64_t>()));
            break;
        case Json::value_t::number_float:
            number(j.get<double>());
            break;
        case Json::value_t::null:
        case Json::value_t::discarded:
            plain("null");
            break;
        case Json::value_t::binary:
            // Raised in the middle of the walk, when the sink may already have received earlier
            // parts.
            throw YamlWriteError("YAML: binary values have no YAML form");
        }
    }

    yaml_emitter_t m_emitter;
    const YamlSink *m_sink = nullptr;
    char m_last = 0;
    std::exception_ptr m_error;
};

} // namespace

bool yamlPlainChangesType(std::string_view text)
{
    // An empty plain scalar would be read as null, hence the first test.
    return text.empty() || isReservedWord(text) || looksNumeric(text);
}

void writeYaml(const Json &document, const YamlSink &sink)
{
    Emitter emitter;
    emitter.run(document, sink);
}

std::string toYaml(const Json &document)
{
    std::string out;
    const YamlSink sink = [&out](std::string_view chunk) { out.append(chunk); };
    writeYaml(document, sink);
    return out;
}

} // namespace tv::core

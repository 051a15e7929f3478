#pragma once

// The text form of "config.yaml": the YAML text's UTF-8 bytes in Base64 whose
// 64 characters go through the program's own substitution table; the padding
// "=" stays. Only the core reads the file, and the core stand-in in
// tools/core-sim compiles this same file to read it back, so the table lives
// in one place.
//
// The table is a deployment setting (CMake TV_CONFIG_SCRAMBLE_ALPHABET): the
// character that stands for each character of the standard Base64 alphabet,
// in that alphabet's order. Plain C++ only: the stand-in links no project
// library.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::core {

// The 64 characters of the substitution table, in the order of
// "ABC...xyz0123456789+/".
std::string_view configScrambleAlphabet();

// True when the table has 64 different characters, none of them "=" or a blank.
bool isValidScrambleAlphabet(std::string_view alphabet);

// The scrambled form of `text`; the empty text stays empty. When the table is
// unusable the plain text is answered, and the core reads that as well.
std::string scrambleConfigText(std::string_view text);
std::string scrambleConfigText(std::string_view text, std::string_view alphabet);

// The scrambled form written piece by piece: feed the text in any pieces,
// then finish; the sink gets exactly what scrambleConfigText answers for the
// whole text. With an unusable table the pieces pass through plain.
class ConfigScrambler
{
public:
    using Sink = std::function<void(std::string_view)>;

    explicit ConfigScrambler(Sink sink, std::string_view alphabet = configScrambleAlphabet());

    void feed(std::string_view bytes);
    void finish();

private:
    void flush();

    Sink m_sink;
    std::string_view m_table;
    bool m_plain;
    std::uint8_t m_pending[2] = {};
    size_t m_pendingCount = 0;
    std::string m_out;
};

// The text behind a scrambled form; none when `text` is not one (a character
// outside the table, or a length that is not a multiple of 4).
std::optional<std::string> unscrambleConfigText(std::string_view text);
std::optional<std::string> unscrambleConfigText(std::string_view text, std::string_view alphabet);

} // namespace tv::core

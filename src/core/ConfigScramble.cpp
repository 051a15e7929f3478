#include "core/ConfigScramble.h"

#include <array>
#include <cstdint>

#ifndef TV_CONFIG_SCRAMBLE_ALPHABET
#error "TV_CONFIG_SCRAMBLE_ALPHABET is set by src/core/coreconfig.cmake"
#endif

namespace tv::core {

namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string_view configScrambleAlphabet()
{
    return TV_CONFIG_SCRAMBLE_ALPHABET;
}

bool isValidScrambleAlphabet(std::string_view alphabet)
{
    if (alphabet.size() != kStandardAlphabet.size())
        return false;
    std::array<bool, 256> seen {};
    for (const char c : alphabet) {
        const auto b = static_cast<unsigned char>(c);
        if (seen[b] || c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || b == 0)
            return false;
        seen[b] = true;
    }
    return true;
}

std::string scrambleConfigText(std::string_view text)
{
    return scrambleConfigText(text, configScrambleAlphabet());
}

// Base64 written straight into the substituted alphabet: the same result as
// encoding and then replacing each character, in one pass over the text.
std::string scrambleConfigText(std::string_view text, std::string_view alphabet)
{
    if (text.empty() || !isValidScrambleAlphabet(alphabet))
        return std::string(text);
    const char *table = alphabet.data();
    const auto *in = reinterpret_cast<const std::uint8_t *>(text.data());
    const size_t n = text.size();
    std::string out((n + 2) / 3 * 4, '=');
    char *o = out.data();
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = table[(v >> 18) & 63];
        *o++ = table[(v >> 12) & 63];
        *o++ = table[(v >> 6) & 63];
        *o++ = table[v & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16;
        *o++ = table[(v >> 18) & 63];
        *o++ = table[(v >> 12) & 63];
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        *o++ = table[(v >> 18) & 63];
        *o++ = table[(v >> 12) & 63];
        *o++ = table[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> unscrambleConfigText(std::string_view text)
{
    return unscrambleConfigText(text, configScrambleAlphabet());
}

std::optional<std::string> unscrambleConfigText(std::string_view text, std::string_view alphabet)
{
    if (text.empty())
        return std::string();
    if (!isValidScrambleAlphabet(alphabet) || text.size() % 4 != 0)
        return std::nullopt;
    std::array<std::int8_t, 256> value;
    value.fill(-1);
    for (size_t k = 0; k < alphabet.size(); ++k)
        value[static_cast<unsigned char>(alphabet[k])] = static_cast<std::int8_t>(k);

    size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t body = text.size() - padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        const std::int8_t v = value[static_cast<unsigned char>(text[i])];
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace tv::core

/*
 * Turns text into Base64 written with a substituted alphabet, and back. Whole-text scrambling runs
 * the piecewise scrambler with a sink that appends to a string, so both ways share one encoder.
 * Between calls the scrambler holds up to two input bytes that do not yet fill a group of three,
 * plus encoded characters not yet given to the sink. Both come out only in the finishing call,
 * which must follow the last piece. Decoding inverts the table and needs the same alphabet that
 * encoded the text.
 */
#include "core/ConfigScramble.h"

#include <algorithm>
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
        // A repeated character would stand for two values and could not be decoded; "=" would be
        // confused with the padding.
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

std::string scrambleConfigText(std::string_view text, std::string_view alphabet)
{
    std::string out;
    // Four characters for each group of three bytes, a started one included: 4 bytes give (4 + 2)
    // / 3 * 4 = 8.
    out.reserve(isValidScrambleAlphabet(alphabet) ? (text.size() + 2) / 3 * 4 : text.size());
    ConfigScrambler scrambler([&out](std::string_view piece) { out.append(piece); }, alphabet);
    scrambler.feed(text);
    scrambler.finish();
    return out;
}

namespace {

constexpr size_t kChunk = 64 * 1024;

// Base64 of whole groups of three bytes, written straight into the table's
// characters: the same as encoding and then replacing each character.
void encodeGroups(const std::uint8_t *in, size_t n, const char *table, std::string &out)
{
    const size_t start = out.size();
    out.resize(start + n / 3 * 4);
    char *o = out.data() + start;
    for (size_t i = 0; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = table[(v >> 18) & 63];
        *o++ = table[(v >> 12) & 63];
        *o++ = table[(v >> 6) & 63];
        *o++ = table[v & 63];
    }
}

} // namespace

// The table is kept as a view, so the characters behind `alphabet` must outlive the scrambler.
ConfigScrambler::ConfigScrambler(Sink sink, std::string_view alphabet)
    : m_sink(std::move(sink))
    , m_table(alphabet)
    , m_plain(!isValidScrambleAlphabet(alphabet))
{
    m_out.reserve(kChunk + 4);
}

void ConfigScrambler::feed(std::string_view bytes)
{
    if (m_plain) {
        if (!bytes.empty())
            m_sink(bytes);
        return;
    }
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    size_t n = bytes.size();
    // Complete the group left over from the previous piece.
    while (m_pendingCount > 0 && n > 0) {
        // With one byte pending, the stale second slot is overwritten by the next input byte.
        std::uint8_t group[3] = { m_pending[0], m_pending[1], 0 };
        group[m_pendingCount++] = *in++;
        --n;
        if (m_pendingCount == 3) {
            encodeGroups(group, 3, m_table.data(), m_out);
            m_pendingCount = 0;
        } else {
            m_pending[0] = group[0];
            m_pending[1] = group[1];
        }
    }
    while (n >= 3) {
        // Whole groups only, at most 49152 bytes, which encode to 65536 characters.
        const size_t take = std::min(n / 3 * 3, kChunk / 4 * 3);
        encodeGroups(in, take, m_table.data(), m_out);
        in += take;
        n -= take;
        if (m_out.size() >= kChunk)
            flush();
    }
    // At most two bytes are left, and the pending store is empty if there are any, so its two
    // slots suffice.
    for (size_t i = 0; i < n; ++i)
        m_pending[m_pendingCount++] = in[i];
}

void ConfigScrambler::finish()
{
    // One left-over byte gives two characters and "==", two give three and "=". The byte 0x4D
    // picks table entries 19 and 16.
    if (!m_plain && m_pendingCount > 0) {
        const char *table = m_table.data();
        const std::uint32_t v
            = (std::uint32_t(m_pending[0]) << 16) | (m_pendingCount == 2 ? std::uint32_t(m_pending[1]) << 8 : 0);
        m_out.push_back(table[(v >> 18) & 63]);
        m_out.push_back(table[(v >> 12) & 63]);
        m_out.push_back(m_pendingCount == 2 ? table[(v >> 6) & 63] : '=');
        m_out.push_back('=');
        m_pendingCount = 0;
    }
    flush();
}

void ConfigScrambler::flush()
{
    if (m_out.empty())
        return;
    // The buffer is reused afterwards, so a sink must copy what it keeps.
    m_sink(m_out);
    m_out.clear();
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
    // "=" stays at -1, so one found before the final padding refuses the text.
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
        // Bits left over after the last whole byte are dropped: a body ending in two characters
        // carries 12 bits, giving one byte and 4 spare bits.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace tv::core

/*
 * Makes three kinds of identifiers: text ids of a microsecond time and eight random letters,
 * numeric ids that combine a millisecond time, a node and a sequence number, and order keys that
 * sort as plain text between two neighbours. The numeric generator remembers its last time and
 * sequence, which tells calls within one millisecond apart. Order keys need no state:
 * nextOrderKey() checks its bounds, splits them into an integer part and a fraction, and tries a
 * whole integer step before midpoint() extends the fraction.
 */
#include "base/Ids.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <charconv>
#include <chrono>

#include <stdexcept>

namespace tv {

// ---- unique ids -----------------------------------------------------------------

int writeUniqueId(char *out)
{
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Twenty characters hold any qint64 with its sign, so the buffer needs up to 28 with the
    // letters. No terminator is written; callers rely on the returned length.
    const auto digits = std::to_chars(out, out + 20, qint64(micros));
    char *end = digits.ptr;
    // Eight letters from one draw: 26^8 is far below 2^64, so taking base-26
    // digits of a uniform 64-bit value keeps them (all but) uniform.
    quint64 random = QRandomGenerator::global()->generate64();
    for (int i = 0; i < 8; ++i) {
        *end++ = char('a' + random % 26);
        random /= 26;
    }
    return int(end - out);
}

QString makeUniqueId()
{
    char text[uniqueIdMaxBytes];
    return QString::fromLatin1(text, writeUniqueId(text));
}

// ---- ids ----------------------------------------------------------------------

IdGenerator::IdGenerator(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

IdGenerator &IdGenerator::instance()
{
    static IdGenerator generator;
    return generator;
}

qint64 IdGenerator::nextId()
{
    qint64 now = m_clock();
    // An earlier time could repeat an id already given out, so the call throws and leaves the
    // state unchanged.
    if (now < m_lastTimestamp) {
        throw std::invalid_argument("Clock moved backwards. Refusing to generate id for "
                                    + std::to_string(m_lastTimestamp - now) + " milliseconds");
    }
    int sequence = 0;
    if (now == m_lastTimestamp) {
        // The mask wraps the sequence to 0, which in this branch can only mean that the
        // millisecond is used up.
        sequence = (m_sequence + 1) & sequenceMask;
        if (sequence == 0) {
            // This millisecond has handed out all 4096 ids: spin (well under a
            // millisecond) until the clock moves on.
            while (now <= m_lastTimestamp)
                now = m_clock();
        }
    }
    m_sequence = sequence;
    m_lastTimestamp = now;
    return ((now - epochMs) << timeShift) | (node << nodeShift) | sequence;
}

// ---- order keys ------------------------------------------------------------------

namespace {

// The digits stand in ascending character code, so comparing keys as strings agrees with comparing
// their digits.
const QString kDigits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
const QString kSmallestInteger = QStringLiteral("A00000000000000000000000000");
constexpr int kBase = 62;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

int digitIndex(QChar c)
{
    return int(kDigits.indexOf(c));
}

QChar digitAt(int index)
{
    return kDigits.at(index);
}

QString orNull(const std::optional<QString> &s)
{
    return s ? *s : QStringLiteral("null");
}

// The first letter encodes the length of the integer part, itself included: "a" means 2 and "z"
// 27, while "Z" means 2 and "A" 27. Longer integers therefore sort later among lower-case heads
// and earlier among upper-case ones.
int integerLength(QChar head)
{
    const char16_t h = head.unicode();
    if (h >= u'a' && h <= u'z')
        return h - u'a' + 2;
    if (h >= u'A' && h <= u'Z')
        return u'Z' - h + 2;
    fail(QStringLiteral("Invalid order key head: ") + head);
}

QString integerPart(const QString &key)
{
    if (key.isEmpty())
        fail(QStringLiteral("Invalid order key: ") + key);
    const int length = integerLength(key.at(0));
    if (length > key.size())
        fail(QStringLiteral("Invalid order key: ") + key);
    return key.left(length);
}

void validateKey(const QString &key)
{
    // Nothing sorts before this bare integer, so it is no valid key; with a fraction behind it, it
    // is.
    if (key == kSmallestInteger)
        fail(QStringLiteral("Invalid order key: ") + key);
    const QString integer = integerPart(key);
    // Characters outside the 62 digits would be read as digit -1 further on.
    for (qsizetype i = 1; i < key.size(); ++i) {
        if (digitIndex(key.at(i)) < 0)
            fail(QStringLiteral("Invalid order key: ") + key);
    }
    // A fraction ending in "0" would leave no room below it: no key fits between "a1" and "a10".
    if (key.size() > integer.size() && key.endsWith(u'0'))
        fail(QStringLiteral("Invalid order key: ") + key);
}

void validateInteger(const QString &integer)
{
    if (integer.isEmpty() || integer.size() != integerLength(integer.at(0)))
        fail(QStringLiteral("Invalid integer part of order key: ") + integer);
}

// Adds one with carry from the right: "a9" becomes "aA". There is no result past the largest
// integer.
std::optional<QString> incrementInteger(const QString &integer)
{
    validateInteger(integer);
    const QChar head = integer.at(0);
    QString digits = integer.mid(1);
    bool carry = true;
    for (qsizetype i = digits.size() - 1; carry && i >= 0; --i) {
        const int d = digitIndex(digits.at(i)) + 1;
        if (d == kBase) {
            digits[i] = digitAt(0);
        } else {
            digits[i] = digitAt(d);
            carry = false;
        }
    }
    if (!carry)
        return head + digits;
    // "Z" and "a" are not adjacent character codes, so the step from "Zz" to "a0" is spelled out.
    if (head == u'Z')
        return QStringLiteral("a0");
    if (head == u'z')
        return std::nullopt;
    const QChar next(char16_t(head.unicode() + 1));
    // The digit count must follow the new head: "az" becomes "b00", but "Yzz" becomes "Z0".
    if (next > u'a')
        digits.append(digitAt(0));
    else
        digits.chop(1);
    return next + digits;
}

// The mirror of incrementInteger(): "b00" becomes "az", "a0" becomes "Zz" and "Z0" becomes "Yzz".
std::optional<QString> decrementInteger(const QString &integer)
{
    validateInteger(integer);
    const QChar head = integer.at(0);
    QString digits = integer.mid(1);
    bool borrow = true;
    for (qsizetype i = digits.size() - 1; borrow && i >= 0; --i) {
        const int d = digitIndex(digits.at(i)) - 1;
        if (d == -1) {
            digits[i] = digitAt(kBase - 1);
        } else {
            digits[i] = digitAt(d);
            borrow = false;
        }
    }
    if (!borrow)
        return head + digits;
    if (head == u'a')
        return QStringLiteral("Z") + digitAt(kBase - 1);
    if (head == u'A')
        return std::nullopt;
    const QChar previous(char16_t(head.unicode() - 1));
    if (previous < u'Z')
        digits.append(digitAt(kBase - 1));
    else
        digits.chop(1);
    return previous + digits;
}

// A digit string strictly between a and b (b none: no upper bound), never ending in "0".
QString midpoint(const QString &a, const std::optional<QString> &b)
{
    if (b && a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + a + QStringLiteral(", ") + *b);
    if (a.endsWith(u'0') || (b && b->endsWith(u'0')))
        fail(QStringLiteral("Trailing zeros are not allowed: ") + a + QStringLiteral(", ") + orNull(b));
    if (b) {
        // The common prefix (a padded with zeros) is kept as it is.
        qsizetype n = 0;
        // For "1" and "12" the prefix "1" is kept and the search goes on between "" and "2", which
        // gives "11".
        while (n < b->size() && (n < a.size() ? a.at(n) : digitAt(0)) == b->at(n))
            ++n;
        if (n > 0)
            return b->left(n) + midpoint(a.mid(n), b->mid(n));
    }
    const int digitA = a.isEmpty() ? 0 : digitIndex(a.at(0));
    const int digitB = b ? digitIndex(b->at(0)) : kBase;
    // With a gap, one digit is enough: "1" and "4" give "3". The result is at least 1, so it never
    // adds a trailing zero.
    if (digitB - digitA > 1)
        return QString(digitAt((digitA + digitB + 1) / 2));
    // For adjacent digits, the first digit of a longer bound already lies between: "1" and "25"
    // give "2".
    if (b && b->size() > 1)
        return b->left(1);
    // Keeping the lower digit stays below the bound whatever follows, so the rest is unbounded:
    // "1" and "2" give "1V".
    return digitAt(digitA) + midpoint(a.mid(1), std::nullopt);
}

} // namespace

QString nextOrderKey(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a)
        validateKey(*a);
    if (b)
        validateKey(*b);
    if (a && b && *a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + *a + QStringLiteral(", ") + *b);

    if (!a && !b)
        return QStringLiteral("a0");

    if (!a) {
        const QString ib = integerPart(*b);
        const QString fb = b->mid(ib.size());
        if (ib == kSmallestInteger)
            return ib + midpoint(QString(), fb);
        // A key with a fraction sorts after its bare integer, so "a1V" gives "a1".
        if (ib < *b)
            return ib;
        const auto previous = decrementInteger(ib);
        if (!previous) // only the smallest integer has no predecessor, handled above
            fail(QStringLiteral("Invalid order key: ") + *b);
        return *previous;
    }

    const QString ia = integerPart(*a);
    const QString fa = a->mid(ia.size());
    if (!b) {
        const auto next = incrementInteger(ia);
        // Appending after "a0" gives "a1"; only at the largest integer does the fraction grow
        // instead.
        return next ? *next : ia + midpoint(fa, std::nullopt);
    }

    const QString ib = integerPart(*b);
    const QString fb = b->mid(ib.size());
    if (ia == ib)
        return ia + midpoint(fa, fb);
    const auto next = incrementInteger(ia);
    // "a1" and "a3" give "a2". Between "a1" and "a2" the next integer is not below the bound, so
    // the fraction of the lower key grows: "a1V".
    if (next && *next < *b)
        return *next;
    return ia + midpoint(fa, std::nullopt);
}

} // namespace tv

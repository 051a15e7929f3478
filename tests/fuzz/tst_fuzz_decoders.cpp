// Seeded mutation runs over every decoder of outside input: core lines and
// answers, panel replies, remote and TXT documents, the stored settings
// document, database columns and rows, rule lines, subscription headers. Each decoder gets valid
// samples mutated (truncated, wrong types, huge and fractional numbers, deep
// nesting, many keys, long strings, invalid UTF-8, NULs, flipped bytes) and
// must end every input without a crash, within a per-input limit, and with no
// error but the ones it documents.
//
// The suite runs a bounded number of inputs per decoder; TV_FUZZ_COUNT sets
// another count (`make fuzz N=100000`), TV_FUZZ_SEED another seed.

#include "config/Config.h"
#include "config/Profile.h"
#include "config/Rule.h"
#include "core/CoreUtils.h"
#include "coremodel/CoreMessages.h"
#include "coremodel/Delay.h"
#include "coremodel/ExternalProvider.h"
#include "coremodel/Log.h"
#include "coremodel/ProxiesData.h"
#include "coremodel/ProxiesReader.h"
#include "coremodel/TakeDecode.h"
#include "coremodel/TrackerInfo.h"
#include "panel/AccountData.h"
#include "richtext/HtmlSanitizer.h"
#include "panel/PanelError.h"
#include "panel/RemoteAppConfig.h"
#include "panel/RemoteDocuments.h"
#include "profiles/DatabaseRows.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileUpdate.h"
#include "profiles/ScriptRunner.h"
#include "profiles/Sqlite.h"
#include "support/WaitTask.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// What a decoder may raise besides finishing: DecodeError and its kin.
enum class Raises { nothing, decodeErrors };

// One row of the decoder table. Qt Test copies it into the data-driven test, so it holds no
// per-run state.
struct Decoder
{
    // Serves as the test row's tag and is hashed into the row's seed, so renaming a decoder also
    // changes the inputs it gets.
    const char *name;
    // Must not be empty: decoders() picks sample i % size(). The samples are also decoded
    // unmutated first, so they have to be valid.
    QList<QByteArray> samples;
    // Reports a refusal by throwing and discards what it decoded. Returning normally counts as a
    // success, whatever the values were.
    std::function<void(const QByteArray &)> decode;
    // Decides how a std::invalid_argument is judged. Other standard exceptions fail the run under
    // either setting.
    Raises raises;
};

// An unset, empty or non-decimal variable gives the fallback: "1e5" does not parse as an integer,
// so it runs the default count. Zero and negative numbers are accepted, and as a count they leave
// just the unmutated samples to decode.
qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? v : fallback;
}

// Makes broken inputs out of valid ones with a seeded generator. An input depends on all draws
// made before it, so input 500 of a run is reproduced by starting from the same seed and going
// through inputs 0 to 499 again. Adding or removing a draw anywhere shifts everything after it.
class Mutator
{
public:
    explicit Mutator(quint64 seed)
        : m_rng(seed)
    {
    }

    QByteArray mutate(QByteArray text)
    {
        // Mostly one change, so that much of what reaches the decoders is JSON.
        const int rounds = below(4) == 0 ? 2 : 1;
        // Rounds are applied on top of each other: a second one, taken one time in four, works on
        // the already broken text.
        for (int i = 0; i < rounds; ++i)
            text = once(std::move(text));
        return text;
    }

private:
    // Gives 0 to n - 1. The test for 0 avoids a division by zero when a range is empty.
    quint64 below(quint64 n) { return n == 0 ? 0 : m_rng() % n; }
    // A position from 0 up to and including the size, so insertions can also land at the very end.
    // It is valid for slicing and inserting, but not for reading a byte.
    qsizetype at(const QByteArray &t) { return qsizetype(below(quint64(t.size()) + 1)); }

    // A value to put in place of another: wrong types, edge numbers, texts.
    QByteArray value()
    {
        static const char *const values[] = {
            "null",
            "true",
            "false",
            "0",
            "-1",
            "0.5",
            "-1.5",
            "1e308",
            "-1e308",
            "4294967297",
            "9223372036854775807",
            "9223372036854775808",
            "-9223372036854775809",
            "9223372036854775808.0",
            "18446744073709551616",
            "2147483648",
            "1.7976931348623157e309",
            "\"\"",
            "\"x\"",
            "[]",
            "{}",
            "[null]",
            "{\"a\":null}",
            "\"\\u0000\"",
            "\"\\ud800\"",
        };
        return values[below(std::size(values))];
    }

    // Replaces the scalar at or after a random place (a number, a literal,
    // or a text) with another value.
    QByteArray replaceScalar(QByteArray t)
    {
        // The place may fall inside a token or on a key. Starting at 1 in {"a":12} takes the key
        // and may give {null:12}; starting at the 2 replaces just that digit and joins the new
        // value to the 1.
        qsizetype i = at(t);
        while (i < t.size()
               && !(std::isdigit(uchar(t[i])) || t[i] == '-' || t[i] == '"' || t[i] == 't' || t[i] == 'f' || t[i] == 'n'))
            ++i;
        // Nothing to replace was found up to the end, so the value becomes trailing text after the
        // document.
        if (i >= t.size())
            return QByteArray(t + value());
        qsizetype end = i + 1;
        if (t[i] == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the text.
            while (end < t.size() && t[end] != '"')
                end += t[end] == '\\' ? 2 : 1;
            // Takes in the closing quote. The bound is needed for unterminated texts: with a
            // backslash as the last byte, the skip of two has already moved past the end.
            end = std::min(end + 1, t.size());
        } else {
            // A number or literal runs to the next separator, so -1.5e3 is replaced whole when the
            // scan starts at its sign.
            while (end < t.size() && !QByteArrayView(",]}: \n").contains(t[end]))
                ++end;
        }
        return QByteArray(t.left(i) + value() + t.mid(end));
    }

    // Builds a balanced nest of arrays or of objects under the key "a", with an edge value at its
    // core. At depth 50000 the object form is about 300 KB, six bytes a level, and would exhaust
    // the stack of a parser that recurses without a bound.
    QByteArray nested()
    {
        // 127, 128 and 129 step across one boundary, so an off-by-one in a depth limit of 128
        // shows.
        static const int depths[] = { 10, 127, 128, 129, 1000, 50000 };
        const int depth = depths[below(std::size(depths))];
        const bool objects = below(2) == 0;
        QByteArray out;
        for (int i = 0; i < depth; ++i)
            out += objects ? "{\"a\":" : "[";
        out += value();
        for (int i = 0; i < depth; ++i)
            out += objects ? "}" : "]";
        return out;
    }

    // Builds one flat object with the distinct keys k0, k1 and so on, which loads key lookup and
    // insertion without going deep.
    QByteArray manyKeys()
    {
        // Half the time exactly 10000 keys, otherwise 10001 to 30000, so both sides of a limit at
        // 10000 are reached.
        const int count = below(2) == 0 ? 10000 : 10001 + int(below(20000));
        QByteArray out = "{";
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += ',';
            out += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
        }
        return QByteArray(out + '}');
    }

    // Applies one change, chosen evenly among eleven numbers. Replacing a scalar holds two of them
    // and so comes up twice as often as any other. The result may equal the input, for instance
    // when the cut falls at the end.
    QByteArray once(QByteArray t)
    {
        // The bound must match the case labels: a larger one would send the surplus to the default
        // branch, a smaller one would leave the last cases unreached.
        switch (below(11)) {
        case 0: // truncated
            return t.left(at(t));
        case 1:
        case 2:
            return replaceScalar(std::move(t));
        case 3: { // deep nesting in place of a value, or around everything
            // Half the time 1 to 200 opening brackets go in front and are never closed, so the
            // parser is deep in the nest when the text ends.
            if (below(2) == 0)
                return QByteArray(QByteArray(int(below(200)) + 1, '[') + t);
            // The nest goes after a colon and the old value stays behind a comma: {"a":1} becomes
            // {"a":[[...]],1}. A parser has to take in the whole nest before it meets the stray
            // value. Without a colon after the chosen place, the nest replaces the whole text.
            const qsizetype i = t.indexOf(':', at(t));
            return i < 0 ? nested() : QByteArray(t.left(i + 1) + nested() + ',' + t.mid(i + 1));
        }
        case 4: { // many keys
            // Placed like the deep nest above, with the old value left behind a comma.
            const qsizetype i = t.indexOf(':', at(t));
            return i < 0 ? manyKeys() : QByteArray(t.left(i + 1) + manyKeys() + ',' + t.mid(i + 1));
        }
        case 5: { // a long text
            // The quote found may open or close a text, so the fill, from 1000 bytes to about 1
            // MB, either lengthens a key or value or stands bare between tokens.
            const qsizetype i = t.indexOf('"', at(t));
            const QByteArray fill(qsizetype(1000 + below(1 << 20)), char('a' + below(26)));
            return i < 0 ? QByteArray(t + fill) : QByteArray(t.left(i + 1) + fill + t.mid(i + 1));
        }
        case 6: { // invalid UTF-8
            // One to four bytes from 0x80 to 0xFF, none of them ASCII. By chance they can form a
            // valid sequence, so a decoder may accept the result.
            const qsizetype i = at(t);
            QByteArray bad;
            for (int n = 1 + int(below(4)); n > 0; --n)
                bad += char(0x80 + below(0x80));
            return QByteArray(t.left(i) + bad + t.mid(i));
        }
        case 7: { // NULs
            // The NULs are built from a count and a character, because a "\0" literal would be
            // taken as an empty C string and insert nothing.
            const qsizetype i = at(t);
            return QByteArray(t.left(i) + QByteArray(1 + int(below(3)), '\0') + t.mid(i));
        }
        case 8: { // flipped bytes
            // The test for an empty text keeps t[0] from being accessed where no byte exists;
            // below(0) returns 0 there.
            for (int n = 1 + int(below(4)); n > 0 && !t.isEmpty(); --n)
                t[qsizetype(below(quint64(t.size())))] = char(below(256));
            return t;
        }
        case 9: { // a piece repeated
            const qsizetype i = at(t);
            // The length is at most what is left after i, so both slices stay in range. With i = 2
            // and len = 3, "abcdef" becomes "abcdecdef".
            const qsizetype len = qsizetype(below(quint64(t.size() - i) + 1));
            return QByteArray(t.left(i + len) + t.mid(i, len) + t.mid(i + len));
        }
        default: // a piece removed
        {
            const qsizetype i = at(t);
            // Removes up to 15 bytes. Close to the end fewer are left, and mid() then returns an
            // empty array.
            return QByteArray(t.left(i) + t.mid(i + qsizetype(below(16))));
        }
        }
    }

    // The mutator's only state; each draw moves it on.
    std::mt19937_64 m_rng;
};

// ---- the decoders --------------------------------------------------------------

void decodeCoreLine(const QByteArray &line)
{
    using namespace tv::core;
    // A line is read in two steps: first the envelope, then its data by event type or by method.
    // An error from either step leaves this function and is counted as a refusal by decoders().
    const ActionResult answer = ActionResult::fromJson(parseJson(line.trimmed()));
    if (answer.isEvent()) {
        const CoreEvent event = CoreEvent::fromJson(answer.data);
        switch (event.type) {
        case CoreEventType::log:
            Log::fromJson(event.data);
            break;
        case CoreEventType::delay:
            Delay::fromJson(event.data);
            break;
        case CoreEventType::request:
            TrackerInfo::fromJson(event.data);
            break;
        default:
            // Types without a record of their own, such as the "loaded" sample, still have their
            // data turned back into text, whatever its shape.
            jsonText(event.data);
            break;
        }
        return;
    }
    // Runs for answers of any method before their data is decoded, so it also meets codes and data
    // of mutated types.
    resultFromActionResult(answer).toString();
    switch (answer.method) {
    case ActionMethod::getProxies:
        // The groups are derived after decoding because mutated data can still decode while its
        // lists name proxies that no longer exist.
        ProxiesData::fromJson(answer.data).groups();
        break;
    case ActionMethod::getTraffic:
        // The data here is a text that holds JSON of its own, so it is parsed a second time. The
        // type test must come first, since get_ref() raises on a value that is not a string; an
        // empty text is skipped as holding no document.
        if (answer.data.is_string() && !answer.data.get_ref<const std::string &>().empty())
            Traffic::fromJson(parseJson(answer.data.get<std::string>()));
        break;
    case ActionMethod::getExternalProviders:
        if (answer.data.is_string() && !answer.data.get_ref<const std::string &>().empty())
            decodeValue<QList<ExternalProvider>>(parseJson(answer.data.get<std::string>()));
        break;
    case ActionMethod::asyncTestDelay:
        if (answer.data.is_string() && !answer.data.get_ref<const std::string &>().empty())
            Delay::fromJson(parseJson(answer.data.get<std::string>()));
        break;
    default:
        break;
    }
}

void decodePanelReply(const QByteArray &body)
{
    using namespace tv::panel;
    // Not caught here: text that is not JSON ends the input as a documented refusal.
    const Json reply = parseJsonUnordered(body);
    // The failure text of a reply (its "message", of any shape) never fails.
    core::HttpReply http;
    // The parsed reply is put inside an HTTP failure so that the error text is built from it. This
    // happens before the test for an object, so arrays and bare scalars pass through it too.
    http.status = 500;
    http.body = reply;
    panelErrorText(
        std::make_exception_ptr(core::HttpError(HttpErrorKind::badResponse, QStringLiteral("bad"), std::nullopt, http)),
        QStringLiteral("context"));
    if (!reply.is_object())
        return;
    const auto data = reply.find("data");
    // The shape of "data" selects the record: a list is traffic, an object with "email" is a user,
    // and the rest, including null or absent data, goes to the subscription reader. Both response
    // readers get the whole reply, not just its data.
    if (data != reply.end() && data->is_array()) {
        decodeValue<QList<TrafficLog>>(*data);
        return;
    }
    if (data != reply.end() && data->is_object() && data->contains("email"))
        UserInfoResponse::fromJson(reply);
    else
        SubscribeResponse::fromJson(reply);
}

void decodeRemoteDocument(const QByteArray &text)
{
    using namespace tv::panel;
    // Never raise, whatever they get.
    const std::optional<Json> map = decodeRemoteJson(Json(text.toStdString()));
    // Stays empty when the text is not JSON or holds no usable answer. The same input is thus
    // tried both as a document and as a resolver's answer.
    std::optional<Json> joined;
    try {
        joined = joinTxtAnswers(parseJsonUnordered(text));
    } catch (const DecodeError &) {
        // not JSON: the resolver's answer is refused before this
    }
    // Whatever either way produced goes through the same record reader. The table lists this
    // decoder as raising nothing, so a refusal that is not caught here fails the run.
    for (const std::optional<Json> &m : { map, joined }) {
        if (!m)
            continue;
        try {
            RemoteAppConfig::fromJson(*m);
        } catch (const DecodeError &) {
            // a document of the wrong form: none for the caller
        }
    }
}

void decodeStoredSettings(const QByteArray &text)
{
    // Refusals pass straight through; the table allows them for this decoder.
    config::Config::fromJson(parseJson(text));
}

void decodeDatabaseColumns(const QByteArray &text)
{
    // Parsed once, outside the blocks below, so broken JSON is refused as a whole. The readers
    // have a block each because a refusal by one must not keep the others from running: a list the
    // map reader refuses still has to reach the set reader.
    const Json column = parseJson(text);
    // Each column reader on the same text; any may refuse it.
    try {
        decodeValue<OrderedMap<QString, QString>>(column);
    } catch (const DecodeError &) {
    }
    try {
        decodeValue<QSet<QString>>(column);
    } catch (const DecodeError &) {
    }
    try {
        config::SubscriptionInfo::fromJson(column);
    } catch (const DecodeError &) {
    }
}

void decodeDatabaseRow(const QByteArray &text)
{
    // The integer columns of a profiles row taken from the mutated text.
    profiles::RawProfile row;
    row.label = QString::fromUtf8(text);
    // The product is computed unsigned, where overflow wraps by definition, and then converted to
    // the signed column type. Text lengths divisible by 7 keep the plain hash.
    row.autoUpdateDurationMillis = qint64(quint64(qHash(text, 1)) * (text.size() % 7 == 0 ? 1u : 1000003u));
    // Every third length gets an extreme instead: 9 bytes give the largest qint64, 6 bytes the
    // smallest.
    if (text.size() % 3 == 0)
        row.autoUpdateDurationMillis = text.size() % 2 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    // The shift is at most 39, below the width of the type, and spreads the order over small and
    // very large magnitudes. The other hash seed keeps it independent of the duration.
    row.order = qint64(quint64(qHash(text, 2)) << (text.size() % 40));
    try {
        profiles::rowToProfile(row);
    } catch (const profiles::DatabaseError &) {
        // out of range: refused, never wrapped
    }
}

void decodeSubscriptionHeaders(const QByteArray &text)
{
    // fromUtf8() puts replacement characters where bytes are invalid, so the parsers get a valid
    // string even from broken input.
    const QString value = QString::fromUtf8(text);
    profiles::parseSubscriptionUserInfo(value); // never fails: 0 for what it cannot read
    std::optional<QString> name;
    try {
        name = profiles::parseContentDispositionFileName(value);
    } catch (const profiles::ProfileError &) {
        // a bad escape or bytes that are not UTF-8: refused
    }
    // A label is one line of printable text.
    for (const QChar c : name.value_or(QString())) {
        // Looks at UTF-16 units, so the halves of an emoji count as surrogates and pass. The
        // std::logic_error thrown here is not a std::invalid_argument, so decoders() reports it as
        // a failure and not as a refusal.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            throw std::logic_error("a file name label with a control character or a line break");
    }
}

void decodeRuleLine(const QByteArray &text)
{
    // The parsed rule is written out and parsed again, which runs value() on whatever the first
    // pass accepted.
    const config::ParsedRule rule = config::ParsedRule::parse(QString::fromUtf8(text));
    config::ParsedRule::parse(rule.value());
}

// An answer line whose data is a JSON text, as the core sends it.
QByteArray answerLine(const char *method, const char *dataText)
{
    // The data goes in as a JSON string, with its quotes escaped, and not as a nested object. That
    // is why decodeCoreLine() parses such data a second time.
    return dumpJson(Json { { "method", method }, { "id", std::string(method) + "#1" }, { "data", dataText } });
}

std::string quoted(const QByteArray &text)
{
    // Nothing is escaped, which is enough for base64: its alphabet has neither quotes nor
    // backslashes.
    return '"' + text.toStdString() + '"';
}

// A DNS-over-HTTPS answer of records (type, data).
QByteArray txtAnswer(const QList<std::pair<int, std::string>> &records)
{
    // Made an array explicitly, so an empty list of records gives [] and not null.
    Json answer = Json::array();
    for (const auto &[type, data] : records)
        answer.push_back(Json { { "type", type }, { "data", data } });
    return dumpJson(Json { { "Status", 0 }, { "Answer", answer } });
}

// Panel HTML: the input itself, and a piece of it repeated to 16 KB (the
// shape that nests). The parser's tree after the nesting bound stays within
// a small multiple of it, and nothing outside the allow-list comes out.
void checkPanelHtml(const QByteArray &html)
{
    // The cap is passed to the bounding step, and the depth of what the parser then builds may be
    // at most 3 * 128 + 8 = 392. It can exceed the cap because a parser adds elements of its own,
    // such as the tbody of a table.
    constexpr int cap = 128;
    const int depth = tv::richtext::detail::parsedDepth(tv::richtext::detail::boundHtmlNesting(html, cap));
    if (depth > 3 * cap + 8)
        throw std::runtime_error("nesting bound exceeded: depth " + std::to_string(depth) + " in " + html.left(60).toHex().toStdString());
    // Text comes out escaped, so every "<" starts a tag of ours.
    static const QRegularExpression tag(u"<(/?)([a-z0-9]+)([^>]*)>"_s);
    static const QRegularExpression attribute(u"\\s([a-z-]+)=\"([^\"]*)\""_s);
    // A second copy of the permitted tags, kept apart from the sanitizer so that a change there
    // shows up here. A tag newly allowed in the sanitizer must be added to this set too, or the
    // run fails on it.
    static const QSet<QString> tags { u"p"_s, u"div"_s, u"span"_s, u"br"_s, u"hr"_s, u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s,
        u"h5"_s, u"h6"_s, u"a"_s, u"b"_s, u"strong"_s, u"i"_s, u"em"_s, u"u"_s, u"s"_s, u"strike"_s, u"del"_s, u"ins"_s,
        u"sub"_s, u"sup"_s, u"small"_s, u"big"_s, u"mark"_s, u"code"_s, u"kbd"_s, u"samp"_s, u"tt"_s, u"var"_s,
        u"cite"_s, u"q"_s, u"pre"_s, u"blockquote"_s, u"ul"_s, u"ol"_s, u"li"_s, u"dl"_s, u"dt"_s, u"dd"_s,
        u"table"_s, u"caption"_s, u"thead"_s, u"tbody"_s, u"tfoot"_s, u"tr"_s, u"td"_s, u"th"_s, u"img"_s,
        u"font"_s, u"center"_s };
    // Holds for all tags alike; which attribute belongs to which tag is not checked.
    static const QSet<QString> attributes { u"src"_s, u"alt"_s, u"href"_s, u"id"_s, u"name"_s, u"style"_s,
        u"align"_s, u"colspan"_s, u"rowspan"_s, u"start"_s, u"color"_s };
    const QString out = tv::richtext::sanitizePanelHtml(QString::fromUtf8(html));
    auto it = tag.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!tags.contains(m.captured(2)))
            throw std::runtime_error("sanitized HTML holds <" + m.captured(2).toStdString() + ">");
        auto at = attribute.globalMatch(m.captured(3));
        while (at.hasNext()) {
            const QRegularExpressionMatch a = at.next();
            const QString value = a.captured(2).toLower();
            if (!attributes.contains(a.captured(1)) || value.contains(u"url("_s)
                || ((a.captured(1) == u"src"_s || a.captured(1) == u"href"_s) && !value.startsWith(u"http"_s)
                    && !value.startsWith(u'#')))
                throw std::runtime_error("sanitized HTML holds " + m.captured().toStdString());
        }
    }
    // What the view shows is what a second pass would keep: anything the
    // second parse moves or drops is markup the first one let through broken.
    if (tv::richtext::sanitizePanelHtml(out) != out)
        throw std::runtime_error("sanitized HTML is not a fixed point: " + html.left(60).toHex().toStdString());
}

void decodePanelHtml(const QByteArray &input)
{
    // The mutator's long texts add nothing here but time.
    const QByteArray text = input.left(16 * 1024);
    checkPanelHtml(text);
    // Takes 4 to 43 bytes from a third of the way in: a text of 100 bytes gives 24 bytes from
    // offset 33. It comes out empty only for an empty text, and the loop below would then never
    // end.
    const QByteArray unit = text.mid(text.size() / 3, 4 + text.size() % 40);
    if (unit.isEmpty())
        return;
    QByteArray doc;
    // Whole units are appended, so the result can pass 16 KB by a little less than one unit.
    while (doc.size() < 16 * 1024)
        doc += unit;
    checkPanelHtml(doc);
}

QList<QByteArray> htmlSamples()
{
    // After the first sample come shapes whose parsed tree is easily misjudged from the text:
    // tables inside cells, unclosed list items, crossed inline and block tags, comment openers
    // inside style and script, and quotes within attribute names.
    return {
        "<p>Hello <b>bold</b> <a href=\"https://e.example/\">link</a></p><img src=\"https://e.example/a.png\" alt=\"a\">",
        "<table><tr><td>a<table><tr><td>b</td></tr></table></td></tr></table>",
        "<div><ul><li>one<li>two<ol><li>three</ol></ul></div><blockquote><p>q</blockquote>",
        "<b><div></b><i><p></i><span><div></span><div><table><td></div>",
        "<style><!--</style><div><script><!--<script></script></div><svg><style></style></svg><!-- </div> -->",
        "<p style=\"color: red; background: url(/dev/zero)\" onclick=\"x()\">t<link rel=stylesheet href=/dev/zero>",
        "<div title=\"</div>\"><div a\"b><li><dd><option><b><p><button>",
    };
}

// The proxies answer read in one pass (readProxiesData, readProxiesAnswer)
// against the usual reading (parseJson, then the records' fromJson): both
// refuse, or both read the same. A disagreement is an undocumented error.
void readProxiesBothWays(const QByteArray &text)
{
    using namespace tv::core;
    // Each reading ends in an optional, empty when refused, so that the two outcomes can be
    // compared before anything is thrown.
    std::optional<ProxiesData> usual;
    std::string refusal;
    try {
        usual = ProxiesData::fromJson(parseJson(text));
    } catch (const DecodeError &e) {
        // Kept so that the refusal can be raised again once the other reader has been found to
        // agree.
        refusal = e.what();
    }
    std::optional<ProxiesData> read;
    try {
        read = readProxiesData(text, jsonLimits());
    } catch (const DecodeError &) {
    }
    // Fails when one reader accepts what the other refuses, or when both accept and the values
    // differ. Past this line the two are both set or both empty, so *read may be used wherever
    // usual is set.
    if (usual.has_value() != read.has_value() || (usual && !(*usual == *read)))
        throw std::runtime_error("the one-pass proxies reader and the usual reading disagree");
    // Both refused, which is the documented outcome, so the harness gets the usual reader's error.
    if (!usual)
        throw DecodeError(refusal);
    // An entry kept as its record and text reads as the usual entry does.
    auto asProxy = [](const ProxyEntry &entry) -> std::optional<Proxy> {
        // Turns a refusal into an empty result, so an entry that neither form can decode counts as
        // equal.
        try {
            return entry.proxy();
        } catch (const DecodeError &) {
            return std::nullopt;
        }
    };
    // Goes through the entries one by one because one side comes from the parsed tree and the
    // other from kept text, decoded when proxy() is called.
    for (auto it = usual->proxies.cbegin(); it != usual->proxies.cend(); ++it) {
        const ProxyEntry entry = read->proxies.value(it.key());
        if (asProxy(entry) != asProxy(it.value()) || entry.isGroup() != it.value().isGroup())
            throw std::runtime_error("a proxy's entry reads otherwise from its kept text");
    }
}

void readProxiesLineBothWays(const QByteArray &line)
{
    using namespace tv::core;
    // The one-pass reader gets the trimmed line, as the usual way does in decodeCoreLine().
    const QByteArray text = line.trimmed();
    const std::optional<ActionResult> read = readProxiesAnswer(text, jsonLimits());
    // Read ahead while it arrives, in pieces, the line reads the same.
    {
        ProxiesAnswerFeed feed(jsonLimits());
        // The piece is 1 to 97 bytes, derived from the text so that the splits vary between
        // inputs. A feed call gets the start of the line and the length so far, not the new bytes
        // alone: with 250 bytes and pieces of 97 the lengths are 97, 194 and then 250, the last
        // marked as final.
        const qsizetype piece = 1 + qsizetype(qHash(text) % 97);
        for (qsizetype at = piece; at < text.size(); at += piece)
            feed.feed(text.constData(), at);
        feed.feed(text.constData(), text.size(), true);
        const std::optional<ActionResult> fed = readProxiesAnswer(text, jsonLimits(), &feed);
        // Feeding must not change whether the line is taken. If it is, method, id, code and
        // proxies have to match as well.
        bool same = fed.has_value() == read.has_value();
        if (same && read)
            same = fed->method == read->method && fed->id == read->id && fed->code == read->code && fed->proxiesData
                   && *fed->proxiesData == *read->proxiesData;
        if (!same)
            throw std::runtime_error("the proxies answer read while it arrives reads otherwise than the whole line");
    }
    std::optional<ActionResult> usual;
    std::string refusal;
    try {
        usual = takeActionResult(parseJson(text));
    } catch (const DecodeError &e) {
        refusal = e.what();
    }
    // The test runs one way. The one-pass reader may leave a line untaken, whatever the usual
    // reading says, but a line it takes must be readable the usual way with the same content.
    if (read) {
        bool same = usual && usual->method == read->method && usual->id == read->id && usual->code == read->code
                    && read->proxiesData;
        try {
            // Moves the data out of usual, so afterwards just the presence of usual is tested. If
            // the usual reading refuses this data, the one-pass reader should not have taken it,
            // and the catch block turns that into a mismatch.
            same = same && takeProxiesData(std::move(usual->data)) == *read->proxiesData;
        } catch (const DecodeError &) {
            same = false;
        }
        if (!same)
            throw std::runtime_error("the one-pass proxies reader took a line the usual reading reads otherwise");
    }
    if (!usual)
        throw DecodeError(refusal);
}

QList<QByteArray> proxiesDataSamples()
{
    // The second document names "missing" in its list without an entry for it and carries unknown
    // keys with mixed and nested values, which a one-pass reader has to step over correctly.
    return {
        R"({"proxies":{"G":{"type":"Selector","name":"G","all":["a","b"],"now":"a","hidden":false,"testUrl":"http://t","icon":""},"a":{"type":"Shadowsocks","name":"a","udp":true,"routing-mark":0,"history":[{"time":"2024-05-01T10:00:00.1+08:00","delay":120}],"extra":{}},"b":{"type":"Trojan","name":"\u65e5\u672c b","id":"6c1f-4f6b","alive":false}},"all":["G","a","b"]})",
        R"({"proxies":{"a":{"name":"a","type":"Direct","k":[1,-2,3.5e1,null,true,"x"]}},"all":["a","missing"],"x":{"y":[{}]}})",
        R"({"all":[],"proxies":{}})",
    };
}

QList<QByteArray> proxiesLineSamples()
{
    QList<QByteArray> out;
    for (const QByteArray &data : proxiesDataSamples()) {
        // Each document is used in two key orders, with the data before the id and after it, since
        // a one-pass reader meets the keys as they come. The second form also leaves out the code.
        // Here the data is a nested object, not an escaped text.
        out.append(R"({"method":"getProxies","data":)" + data + R"(,"id":"getProxies#1abc","code":0})");
        out.append(R"({"id":"getProxies#2","method":"getProxies","data":)" + data + "}");
    }
    return out;
}

QList<QByteArray> coreSamples()
{
    // Covers both forms of data: nested objects, and JSON inside a string through answerLine(). In
    // the second form a mutation often hits the escaping, so the outer line may stay valid while
    // the inner text breaks.
    return {
        R"({"method":"getProxies","id":"getProxies#1abc","data":{"proxies":{"G":{"type":"Selector","name":"G","all":["a","b"],"now":"a","hidden":false,"testUrl":"http://t","icon":""},"a":{"type":"Shadowsocks","name":"a"},"b":{"type":"Trojan","name":"b"}},"all":["G","a","b"]},"code":0})",
        R"({"method":"message","id":"","data":{"type":"log","data":{"LogLevel":"warning","Payload":"hello"}}})",
        R"({"method":"message","id":"","data":{"type":"delay","data":{"name":"a","url":"http://t","value":12.7}}})",
        R"({"method":"message","id":"","data":{"type":"loaded","data":"provider"}})",
        answerLine("getTraffic", R"({"up":1,"down":2})"),
        R"({"method":"getConfig","id":"c#1","data":"yaml: bad","code":-1})",
        answerLine(
            "getExternalProviders",
            R"([{"name":"p","type":"Proxy","path":null,"count":3,"vehicle-type":"HTTP","update-at":"2024-01-02T03:04:05Z","subscription-info":{"Upload":1,"Download":2,"Total":3,"Expire":4}}])"),
        answerLine("asyncTestDelay", R"({"name":"a","url":"u","value":-1})"),
    };
}

QList<QByteArray> panelSamples()
{
    // Together these reach all the branches of decodePanelReply(): a user, a subscription, a
    // traffic list, and two failures without usable data, one with a plain message and one with an
    // object.
    return {
        R"({"data":{"email":"a@b.c","balance":12,"commission_balance":7},"message":null})",
        R"({"data":{"expired_at":1700000000,"u":1,"d":2,"transfer_enable":1073741824,"plan":{"id":3,"name":"Pro","month_price":1500},"subscribe_url":"https://s.example/x","reset_day":5}})",
        R"({"data":[{"u":1,"d":2,"record_at":1700000000,"server_rate":"1.0"}]})",
        R"({"data":null,"message":"Token expired"})",
        R"({"message":{"email":["taken"]},"errors":{"a":[1,2]}})",
    };
}

QList<QByteArray> remoteSamples()
{
    const QByteArray config
        = R"({"Authentication":"a","host_source":"https://site.example","Customer":"c","crisp":"","InviteLink":"https://invite.example/","UpdateUrl":"update.example","OnlineTicket":1,"hosts":["https://h1.example","h2.example"],"Carousel":[{"Carouselimages":"i","Carouseladdress":"a"}],"More":"more.example"})";
    // The same document is offered plain, as base64, and in DNS answers. Type 16 is a TXT record:
    // one answer splits the base64 after 40 characters into two quoted strings that must be joined
    // again, the other puts a record of another type first, which must be passed over.
    const QByteArray b64 = config.toBase64();
    return {
        config,
        b64,
        txtAnswer({ { 16, quoted(b64.left(40)) + ' ' + quoted(b64.mid(40)) } }),
        txtAnswer({ { 5, "x" }, { 16, quoted(b64) } }),
    };
}

QList<QByteArray> settingsSamples()
{
    // Written by the settings code itself from the defaults, so a field added to toJson() is
    // mutated without a change here.
    return { dumpJson(config::Config().toJson()) };
}

QList<QByteArray> columnSamples()
{
    // One valid text for each reader in decodeDatabaseColumns(), in the same order: map, set,
    // subscription info.
    return { R"({"G":"a","H":"b"})", R"(["x","y"])", R"({"upload":1,"download":2,"total":3,"expire":1700000000})" };
}

QList<QByteArray> headerSamples()
{
    // The second header has the largest qint64, a fraction, a negative number and an empty value.
    // The last one mixes raw UTF-8 with percent escapes, and its %00 and %0A decode to the very
    // characters the label check looks for.
    return { "upload=1; download=2; total=10737418240; expire=1700000000",
             "upload=9223372036854775807; download=0.5; total=-1; expire=", R"(attachment; filename="a b.yaml")",
             "attachment; filename*=UTF-8''%E4%B8%AD%E6%96%87.yaml; filename=\"x.yaml\"",
             "attachment; filename*=UTF-8''\xF0\x9F\x9A\x80%F0%9F%98%80a%00b%0A.yaml" };
}

QList<QByteArray> ruleSamples()
{
    // The AND rule has commas inside parentheses, so splitting at every comma would break it. The
    // last rule has "src" as its payload, while the IP-CIDR rule has the same word as a trailing
    // option.
    return { "DOMAIN-SUFFIX,example.com,Proxy",
             "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve,src",
             "AND,((DOMAIN,baidu.com),(NETWORK,UDP)),REJECT",
             "RULE-SET,ads,REJECT,no-resolve",
             "MATCH,DIRECT",
             "SUB-RULE,(NETWORK,TCP),sub1",
             "DOMAIN-KEYWORD,src,DIRECT" };
}

} // namespace

// Lets Decoder travel in a QVariant, which test data columns need. It has to stand at global
// scope, after the complete type.
Q_DECLARE_METATYPE(Decoder)

class TestFuzzDecoders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with decoders() by its name and calls it first to fill the rows.
    void decoders_data();
    void decoders();
    void overwriteScripts();
};

void TestFuzzDecoders::decoders_data()
{
    // The column name must equal the variable name in QFETCH, which looks it up at run time.
    QTest::addColumn<Decoder>("decoder");
    // Raises::nothing marks the decoders that catch their own refusals or have none. The database
    // rows borrow samples from other decoders because that decoder uses just the text's length,
    // hash and characters.
    const QList<Decoder> table = {
        { "core lines and answers", coreSamples(), decodeCoreLine, Raises::decodeErrors },
        { "proxies data, read in one pass and the usual way", proxiesDataSamples(), readProxiesBothWays, Raises::decodeErrors },
        { "proxies answers, read in one pass and the usual way", proxiesLineSamples(), readProxiesLineBothWays,
          Raises::decodeErrors },
        { "panel replies", panelSamples(), decodePanelReply, Raises::decodeErrors },
        { "remote and TXT documents", remoteSamples(), decodeRemoteDocument, Raises::nothing },
        { "stored settings document", settingsSamples(), decodeStoredSettings, Raises::decodeErrors },
        { "database columns", columnSamples(), decodeDatabaseColumns, Raises::decodeErrors },
        { "database rows", columnSamples() + ruleSamples(), decodeDatabaseRow, Raises::nothing },
        { "rule lines", ruleSamples(), decodeRuleLine, Raises::decodeErrors },
        { "subscription headers", headerSamples(), decodeSubscriptionHeaders, Raises::nothing },
        { "panel HTML", htmlSamples(), decodePanelHtml, Raises::nothing },
    };
    for (const Decoder &d : table)
        QTest::newRow(d.name) << d;
}

void TestFuzzDecoders::decoders()
{
    QFETCH(Decoder, decoder);
    const qint64 count = envNumber("TV_FUZZ_COUNT", 1000);
    const quint64 seed = quint64(envNumber("TV_FUZZ_SEED", 20240131));
    // The slowest input is reported, not judged: a busy machine would miss
    // any bound (a hang still ends at the test's time-out).
    qint64 slowestMs = 0;
    qint64 slowestSize = 0;
    // Mixing in the name gives each row its own sequence that does not depend on the rows before
    // it, so a row run alone gets the same inputs as in a full run with the same seed.
    Mutator mutator(seed ^ qHash(QByteArray(decoder.name)));

    // The samples themselves decode.
    for (const QByteArray &sample : decoder.samples)
        decoder.decode(sample);

    int refused = 0;
    QElapsedTimer timer;
    for (qint64 i = 0; i < count; ++i) {
        // Goes round the samples in order, so with three of them input 4 starts from the second.
        // The mutation comes before the timer starts and is not counted as decoding time.
        const QByteArray input = mutator.mutate(decoder.samples.at(qsizetype(i % decoder.samples.size())));
        timer.start();
        // The handler for std::invalid_argument must come before the one for std::exception, its
        // base class, or refusals would be reported as undocumented errors. QFAIL returns from the
        // function, so the first failure ends the row.
        try {
            decoder.decode(input);
        } catch (const std::invalid_argument &e) {
            // DecodeError, RuleParseError: documented refusals.
            if (decoder.raises == Raises::nothing)
                QFAIL(qPrintable(QStringLiteral("input %1 raised: %2").arg(i).arg(QString::fromUtf8(e.what()))));
            ++refused;
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("input %1 (%2 bytes) raised an undocumented error: %3")
                                 .arg(i)
                                 .arg(input.size())
                                 .arg(QString::fromUtf8(e.what()))));
        }
        // Reached after refusals as well, so an input that is slow to be refused is measured too.
        if (timer.elapsed() > slowestMs) {
            slowestMs = timer.elapsed();
            slowestSize = input.size();
        }
    }
    qInfo("%s: %lld inputs, %d refused; slowest %lld ms (%lld bytes)", decoder.name, count, refused, slowestMs, slowestSize);
}

void TestFuzzDecoders::overwriteScripts()
{
    // Mutated scripts through the script engine program: each run ends with
    // a configuration or a script error, never with this process. A run
    // costs a child process, so there are a hundred times fewer of them.
    const qint64 count = std::max<qint64>(5, envNumber("TV_FUZZ_COUNT", 1000) / 100);
    const quint64 seed = quint64(envNumber("TV_FUZZ_SEED", 20240131));
    Mutator mutator(seed ^ qHash(QByteArrayLiteral("overwrite scripts")));
    // Besides a plain edit of the configuration, the samples strain the engine: an array nested
    // 5000 deep and turned into text, a regular expression that backtracks heavily, a Proxy
    // object, and a string of 65536 characters.
    const QList<QByteArray> samples = {
        "function main(c) { c.rules = ['MATCH,DIRECT']; c['proxy-groups'].push({ name: 'x', type: 'select', proxies: [] }); "
        "return c; }",
        "const main = (c) => { let a = []; for (let i = 0; i < 5000; i++) a = [a]; return { s: String(a).length }; };",
        "const main = (c) => ({ m: /(a+)+b/.exec('aaaaaaaaaaaaaaaaaaaaaaa'), p: new Proxy({}, {}), j: JSON.parse('[1,2]') });",
        "const main = (c) => { const s = 'x'.repeat(1 << 16); return { n: s.length, k: Object.keys(c) }; };",
    };
    // Has the keys the first sample touches; without a "proxy-groups" array its push() would fail
    // before any mutation mattered.
    const Json config = parseJson(QByteArrayLiteral("{\"proxies\":[{\"name\":\"a\",\"type\":\"ss\"}],"
                                                    "\"proxy-groups\":[],\"rules\":[]}"));
    // Set for the whole process before the first run, so a mutated script that loops or allocates
    // without end costs two seconds or 128 MB at most and ends as a script error.
    profiles::setOverwriteScriptTimeout(std::chrono::milliseconds(2000));
    profiles::setOverwriteScriptMemoryLimitForTesting(128 * 1024 * 1024);
    int failed = 0;
    for (qint64 i = 0; i < count; ++i) {
        const QByteArray input = mutator.mutate(samples.at(qsizetype(i % samples.size())));
        try {
            const Json result = test::wait(profiles::runOverwriteScript(QString::fromUtf8(input), config));
            // A run that succeeds must give an object. A script mutated to return a number or
            // nothing has to end in a ScriptError, or the test fails here.
            QVERIFY(result.is_object());
        } catch (const profiles::ScriptError &) {
            ++failed;
        }
    }
    // The settings outlast this function, so they are set again for whatever runs later in the
    // process.
    profiles::setOverwriteScriptMemoryLimitForTesting(0);
    profiles::setOverwriteScriptTimeout(std::chrono::milliseconds(10000));
    qInfo("overwrite scripts: %lld runs, %d script errors", count, failed);
}

// Runs with a QCoreApplication, so there is an event loop for the script tasks but no display is
// needed.
QTEST_GUILESS_MAIN(TestFuzzDecoders)
#include "tst_fuzz_decoders.moc"

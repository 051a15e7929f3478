#pragma once

// Locale-name rules of the message lookup. These work on the texts alone and
// do not follow QLocale: "zh" stays zh, and "zh_Hans_CN" is not shortened.

#include <QString>
#include <functional>
#include <optional>

namespace tv::l10n {

// "C" gives "en_ISO"; "en-us" gives en_US, "zh_cn" zh_CN. A name shorter than
// five characters, one without a separator at index 2 or 3, and one whose
// region part is longer than three characters ("zh_Hans_CN") keep their form
// apart from the separator.
QString canonicalLocaleName(const QString &name);

// The language of a name, lower-cased: en_US gives en, zh_Hans_CN zh, ZH zh.
// A name without separator of four or more characters is returned unchanged.
QString localeLanguagePart(const QString &name);

// The first of (the name, its canonical form, its language part) that passes
// `test`; none when none passes.
std::optional<QString> knownLocaleName(const QString &name, const std::function<bool(const QString &)> &test);

} // namespace tv::l10n

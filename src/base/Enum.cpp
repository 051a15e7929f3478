/*
 * Builds the table behind an enumeration from the text of its declaration and looks stored texts
 * up in it. Names and stored texts are parallel lists, so one position serves both and equals the
 * value.
 */
#include "base/Enum.h"

#include <stdexcept>

namespace tv {

namespace {

// Parentheses are skipped because TV_ENUM_STORED passes its list with them: "(normal, delete_)"
// gives "normal" and "delete".
std::vector<std::string> splitValueList(std::string_view list)
{
    std::vector<std::string> names;
    std::string current;
    auto flush = [&] {
        // A trailing underscore marks a C++ keyword ("delete_"); it is not part of the name.
        if (current.size() > 1 && current.back() == '_')
            current.pop_back();
        if (!current.empty())
            names.push_back(current);
        current.clear();
    };
    for (char c : list) {
        if (c == ',')
            flush();
        else if (c != ' ' && c != '\t' && c != '\n' && c != '(' && c != ')')
            current.push_back(c);
    }
    // No comma follows the last name, so it is added here.
    flush();
    return names;
}

} // namespace

// The names must be declared before the stored texts in the class, since the latter copy them.
EnumMeta::EnumMeta(std::string_view name, std::string_view valueList)
    : enumName(name)
    , names(splitValueList(valueList))
    , stored(names)
{
}

EnumMeta::EnumMeta(std::string_view name, std::string_view valueList, std::vector<std::string> storedTexts)
    : enumName(name)
    , names(splitValueList(valueList))
    , stored(std::move(storedTexts))
{
    if (stored.size() != names.size())
        throw std::logic_error("enumeration " + enumName + ": stored texts do not match its values");
}

std::string EnumMeta::storedList() const
{
    std::string out;
    for (const auto &s : stored) {
        if (!out.empty())
            out += ", ";
        out += s;
    }
    return out;
}

int EnumMeta::indexOfStored(std::string_view text) const
{
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace tv

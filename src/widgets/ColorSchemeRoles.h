/*
 * Keeps the colour role names in one macro list and builds an enum and its size from it, so that
 * the two cannot drift apart. Code that needs something for each role passes a one-parameter macro
 * to TV_COLOR_SCHEME_ROLES, which expands it once per role in list order. That order carries
 * meaning: it fixes the number of each ColorRole, so a line inserted or moved renumbers the roles
 * after it. The two helper macros are undefined right after use and do not reach the including
 * files, while the list macro stays defined for them.
 */
#pragma once

// The colour roles of a Material 3 colour scheme, in one list that the scheme
// record, the engine and the tests share.

#include <cstddef>

// X(name) for each role, in the order of the scheme record.
#define TV_COLOR_SCHEME_ROLES(X)                                                                                                 \
    X(primary)                                                                                                                   \
    X(onPrimary)                                                                                                                 \
    X(primaryContainer)                                                                                                          \
    X(onPrimaryContainer)                                                                                                        \
    X(primaryFixed)                                                                                                              \
    X(primaryFixedDim)                                                                                                           \
    X(onPrimaryFixed)                                                                                                            \
    X(onPrimaryFixedVariant)                                                                                                     \
    X(secondary)                                                                                                                 \
    X(onSecondary)                                                                                                               \
    X(secondaryContainer)                                                                                                        \
    X(onSecondaryContainer)                                                                                                      \
    X(secondaryFixed)                                                                                                            \
    X(secondaryFixedDim)                                                                                                         \
    X(onSecondaryFixed)                                                                                                          \
    X(onSecondaryFixedVariant)                                                                                                   \
    X(tertiary)                                                                                                                  \
    X(onTertiary)                                                                                                                \
    X(tertiaryContainer)                                                                                                         \
    X(onTertiaryContainer)                                                                                                       \
    X(tertiaryFixed)                                                                                                             \
    X(tertiaryFixedDim)                                                                                                          \
    X(onTertiaryFixed)                                                                                                           \
    X(onTertiaryFixedVariant)                                                                                                    \
    X(error)                                                                                                                     \
    X(onError)                                                                                                                   \
    X(errorContainer)                                                                                                            \
    X(onErrorContainer)                                                                                                          \
    X(surface)                                                                                                                   \
    X(onSurface)                                                                                                                 \
    X(surfaceDim)                                                                                                                \
    X(surfaceBright)                                                                                                             \
    X(surfaceContainerLowest)                                                                                                    \
    X(surfaceContainerLow)                                                                                                       \
    X(surfaceContainer)                                                                                                          \
    X(surfaceContainerHigh)                                                                                                      \
    X(surfaceContainerHighest)                                                                                                   \
    X(surfaceVariant)                                                                                                            \
    X(onSurfaceVariant)                                                                                                          \
    X(outline)                                                                                                                   \
    X(outlineVariant)                                                                                                            \
    X(shadow)                                                                                                                    \
    X(scrim)                                                                                                                     \
    X(inverseSurface)                                                                                                            \
    X(onInverseSurface)                                                                                                          \
    X(inversePrimary)                                                                                                            \
    X(surfaceTint)

namespace tv::widgets {

// Turns a role into its bare name and a comma, so the list expands to primary, onPrimary, and so
// on. The comma left after the last name is allowed in an enum. The list itself puts nothing but
// white space between its entries, so a helper macro has to bring its own separator, as the comma
// does here.
#define TV_COLOR_ROLE_ENUM_(name) name,
// No enumerator has a value of its own, so they count up from 0 in list order: primary is 0,
// onPrimary is 1, error is 24, surface is 28 and surfaceTint, the last, is 46. A role cast to
// std::size_t can therefore index an array of colorRoleCount elements laid out in the same order.
// A name listed twice fails to compile here. A role appended at the end leaves the existing
// numbers alone.
enum class ColorRole { TV_COLOR_SCHEME_ROLES(TV_COLOR_ROLE_ENUM_) };
#undef TV_COLOR_ROLE_ENUM_

// Drops the role's name and leaves just +1, so an entry adds one to the sum below. The plus sign
// belongs in the macro because the entries have no operator between them: a bare 1 would expand to
// 1 1 1, which is not an expression.
#define TV_COLOR_ROLE_COUNT_(name) +1
// The 0 starts the sum, which expands to 0 +1 +1 and so on, with one +1 per role: 47 for the
// present list. The result is one more than the number of the last role, so a loop over the roles
// runs while its index is below it. It is a compile-time constant and can size an array. A role
// added to the list is counted with no edit here.
inline constexpr std::size_t colorRoleCount = 0 TV_COLOR_SCHEME_ROLES(TV_COLOR_ROLE_COUNT_);
#undef TV_COLOR_ROLE_COUNT_

// The role's name as written above ("surfaceContainerHigh").
const char *colorRoleName(ColorRole role);

} // namespace tv::widgets

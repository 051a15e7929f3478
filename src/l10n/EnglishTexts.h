#pragma once

// The English joins of the messages with arguments, one function per key,
// over the arguments' text forms. The English table and the getters' defaults
// both call these, so an English text reads the same from either.

#include <QString>

namespace tv::l10n::english {

#define TV_MESSAGE(key, text)
#define TV_MESSAGE_NAMED(id, key, text)
#define TV_MESSAGE_1(key, T0, a0, join)                                                                                          \
    inline QString key(const QString &a0)                                                                                        \
    {                                                                                                                            \
        using namespace Qt::StringLiterals;                                                                                      \
        return join;                                                                                                             \
    }
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join)                                                                                  \
    inline QString key(const QString &a0, const QString &a1)                                                                     \
    {                                                                                                                            \
        using namespace Qt::StringLiterals;                                                                                      \
        return join;                                                                                                             \
    }
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2

} // namespace tv::l10n::english

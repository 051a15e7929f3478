#pragma once

// The campus hosts value: campus network mode keeps its name-to-address pairs
// in the patch's hosts table as one scrambled text under "_encrypted", and the
// configuration generation reads it back at every apply. Both sides use the
// functions here, so the format lives in one place.
//
// Format: the JSON text {"t": <ms since the epoch>, "h": {name: address, ...}},
// its UTF-8 bytes XOR-ed with the campus key (byte i with key byte i mod the
// key's length), then standard Base64 with "=" padding. "t" is written and
// never read; it makes two scramblings of one map differ.
//
// No function here fails: an unreadable value reads as an empty map and a map
// that cannot be encoded is written as the empty text.

#include "base/OrderedMap.h"

#include <QByteArray>
#include <QString>

namespace tv::core {

using CampusHostMap = OrderedMap<QString, QString>;

// The hosts key under which the scrambled value sits in the patch.
inline QString campusHostsKey()
{
    return QStringLiteral("_encrypted");
}

// The key of the XOR step: a deployment setting (CMake TV_CAMPUS_KEY) whose
// default is the key every installed version uses.
QByteArray campusKey();

// Byte i XOR key byte (i mod key length); the same call scrambles and unscrambles.
QByteArray xorWithCampusKey(const QByteArray &bytes);

// The empty text for an empty map. `nowMs` defaults to the current time.
QString scrambleCampusHosts(const CampusHostMap &hosts);
QString scrambleCampusHosts(const CampusHostMap &hosts, qint64 nowMs);

// The map in its stored order; values that are JSON numbers or booleans come
// back in their text form. Empty for the empty text or anything unreadable.
CampusHostMap unscrambleCampusHosts(const QString &value);

} // namespace tv::core

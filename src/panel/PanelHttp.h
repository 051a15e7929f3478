#pragma once

// The panel's clients send their requests through core's request frame; the
// panel's own policy (token scope, retries, request limit, status rules) lives
// in the clients themselves.

#include "core/HttpClient.h"

#include <QByteArray>
#include <QtGlobal>

namespace tv::panel {

using core::encodeForm;
using core::HeaderList;
using core::HttpClient;
using core::HttpError;
using core::HttpReply;
using core::HttpRequest;
using core::HttpTimeouts;
using core::ReplyAs;
using core::RequestBody;
using core::SizeGuard;
using core::SizeMeasure;

// The "User-Agent" of the panel's clients.
inline QByteArray panelUserAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (Qt/") + QByteArray(qVersion()) + QByteArrayLiteral(") Marlwind");
}

} // namespace tv::panel

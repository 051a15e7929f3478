#pragma once

// The request shapes the panel's operations send (inside the panel library
// only): a GET, a form POST and a JSON POST. Which statuses an operation
// reads itself is part of the shape: a form POST reads every status (the
// panel answers its refusals with a "message"), a GET only when asked.

#include "panel/PanelHttp.h"

#include <QList>
#include <QString>
#include <utility>

namespace tv::panel {

inline HttpRequest getRequest(QString path, bool anyStatus = false)
{
    HttpRequest r;
    r.method = "GET";
    r.url = std::move(path);
    r.acceptAnyStatus = anyStatus;
    return r;
}

inline HttpRequest formRequest(QString path, QList<std::pair<QString, QString>> form)
{
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(path);
    r.body = RequestBody::form;
    r.form = std::move(form);
    r.acceptAnyStatus = true;
    return r;
}

inline HttpRequest jsonRequest(QString path, Json body)
{
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(path);
    r.body = RequestBody::json;
    r.json = std::move(body);
    return r;
}

} // namespace tv::panel

/*
 * Serves controller tests as the core link: invokeResult records the method, calls onSent, then
 * wraps the answer of respond in an ActionResult, with no suspension on the way.
 */
#pragma once

// A core link without a process: every action is answered at once from a
// script, so controller code runs in virtual time.

#include "core/CoreClient.h"

#include <QList>
#include <functional>

namespace tv::test {

class FakeCoreClient : public core::CoreClientBase
{
public:
    using Responder = std::function<std::optional<Json>(ActionMethod, const Json &)>;
    // With this default no action gets a result; a test replaces respond to script answers by
    // method and data.
    Responder respond = [](ActionMethod, const Json &) { return std::optional<Json>(); };
    QList<ActionMethod> sent;

    int count(ActionMethod m) const { return int(sent.count(m)); }

    QCoro::Task<std::optional<core::ActionResult>> invokeResult(ActionMethod method, Json data, std::optional<qint64>,
                                                                std::function<void()> onSent) override
    {
        sent.append(method);
        if (onSent)
            onSent();
        std::optional<Json> answer = respond(method, data);
        // No answer ends the call without any result, which callers can tell apart from a result
        // whose data is JSON null.
        if (!answer)
            co_return std::nullopt;
        core::ActionResult r;
        r.method = method;
        r.data = *answer;
        co_return r;
    }
    QCoro::Task<QString> startCore() override { co_return QString(); }
    QCoro::Task<bool> stopCore(bool) override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }
    bool isReady() const override { return true; }
};

} // namespace tv::test

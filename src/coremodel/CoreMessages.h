#pragma once

// The three line forms of the core link: a request (`Action`), an answer or an
// event (`ActionResult`), and the event inside an answer whose id is empty
// (`CoreEvent`). Typed action data travels as a JSON text inside "data" (JSON
// encoded twice); plain values travel as they are.

#include "base/Enums.h"
#include "base/Record.h"
#include "coremodel/Log.h"

#include <memory>

namespace tv::core {

struct ProxiesData;

// "code" on the wire: 0 for success, -1 for error; any other number is refused.
struct ResultCodeCodec
{
    static Json encode(ResultType v) { return v == ResultType::success ? 0 : -1; }
    static bool accepts(const Json &j) { return j.is_number(); }
    static ResultType decode(const Json &j);
};

struct Action : Record<Action>
{
    ActionMethod method = ActionMethod::message;
    Json data; // null: no data
    QString id;

    static constexpr const char *typeName = "Action";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Action::method, "method"),
            field(&Action::data, "data"),
            field(&Action::id, "id"),
        };
    }
};

struct ActionResult : Record<ActionResult>
{
    ActionMethod method = ActionMethod::message;
    Json data;
    std::optional<QString> id; // the empty text marks an event
    ResultType code = ResultType::success;
    // A "getProxies" answer the link read straight into records
    // (readProxiesAnswer): they stand for the data, which is then null. Not
    // part of the line's record form (equality, text, JSON); shared and never
    // changed, so the copies an answer goes through cost nothing.
    std::shared_ptr<const ProxiesData> proxiesData;

    bool isEvent() const { return id.has_value() && id->isEmpty(); }

    static constexpr const char *typeName = "ActionResult";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&ActionResult::method, "method", Required),
            field(&ActionResult::data, "data"),
            field(&ActionResult::id, "id"),
            field<ResultCodeCodec>(&ActionResult::code, "code"),
        };
    }
};

struct CoreEvent : Record<CoreEvent>
{
    CoreEventType type = CoreEventType::log;
    Json data;
    // A log event the link read straight into its record (readLogEvent): it
    // stands for the data, which is then null. Not part of the record form.
    std::optional<Log> log;

    static constexpr const char *typeName = "CoreEvent";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&CoreEvent::type, "type", Required),
            field(&CoreEvent::data, "data"),
        };
    }
};

// Name of a type argument in the text form of a generic record ("Result<Json>").
template<typename T>
struct TypeArgName
{
    static QString name()
    {
        if constexpr (RecordType<T>)
            return recordTypeName<T>();
        else
            return QStringLiteral("Object");
    }
};
template<>
struct TypeArgName<Json>
{
    static QString name() { return QStringLiteral("Json"); }
};
template<>
struct TypeArgName<QString>
{
    static QString name() { return QStringLiteral("String"); }
};
template<>
struct TypeArgName<bool>
{
    static QString name() { return QStringLiteral("bool"); }
};

// An outcome that is either data (success) or a message (error).
template<typename T>
struct Result : Record<Result<T>>
{
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    static Result success(T value)
    {
        Result r;
        r.data = std::move(value);
        return r;
    }
    static Result error(QString text)
    {
        Result r;
        r.type = ResultType::error;
        r.message = std::move(text);
        return r;
    }
    bool isSuccess() const { return type == ResultType::success; }
    bool isError() const { return type == ResultType::error; }

    static QString typeName() { return QStringLiteral("Result<") + TypeArgName<T>::name() + u'>'; }
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Result::data, "data"),
            field(&Result::type, "type"),
            field(&Result::message, "message"),
        };
    }
};

// The "getConfig" answer as a Result: the data on success; on error no data and
// the answer's data as the message.
Result<Json> resultFromActionResult(const ActionResult &answer);

// The text of a JSON value as a message: a string as it is, anything else as JSON text.
QString jsonAsMessage(const Json &j);

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::Action);
TV_RECORD_EXTERN(tv::core::ActionResult);
TV_RECORD_EXTERN(tv::core::CoreEvent);

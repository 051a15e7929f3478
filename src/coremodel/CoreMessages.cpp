/*
 * Reads the less regular parts of the core's answers: the numeric result code, the payload, which
 * is moved out instead of copied, and the step from an answer to a Result, where error data
 * becomes the message text.
 */
#include "coremodel/CoreMessages.h"

#include "coremodel/TakeDecode.h"

namespace tv::core {

ResultType ResultCodeCodec::decode(const Json &j)
{
    if (!j.is_number())
        detail::throwWrongType("number", j);
    // Compared as a double, so 0.0 and -1.0 are accepted too, while 1 or -0.5 falls through to the
    // error.
    const double v = j.get<double>();
    if (v == 0)
        return ResultType::success;
    if (v == -1)
        return ResultType::error;
    throw DecodeError("'" + j.dump() + "' is not a result code (0 or -1)");
}

QString jsonAsMessage(const Json &j)
{
    if (j.is_string())
        return fromStd(j.get_ref<const std::string &>());
    if (j.is_null())
        return QString();
    return QString::fromUtf8(dumpJson(j));
}

ActionResult takeActionResult(Json &&j)
{
    Json data;
    if (j.is_object()) {
        // Taken out before fromJson() so that a large payload is not copied; it is put back
        // untouched below.
        const auto it = j.find("data");
        if (it != j.end()) {
            data = std::move(*it);
            *it = nullptr; // read as absent: the field keeps its default, null
        }
    }
    ActionResult result = ActionResult::fromJson(j);
    result.data = std::move(data);
    return result;
}

Result<Json> resultFromActionResult(const ActionResult &answer)
{
    if (answer.code == ResultType::error)
        return Result<Json>::error(jsonAsMessage(answer.data));
    return Result<Json>::success(answer.data);
}

} // namespace tv::core

TV_RECORD_INSTANTIATE(tv::core::Action);
TV_RECORD_INSTANTIATE(tv::core::ActionResult);
TV_RECORD_INSTANTIATE(tv::core::CoreEvent);

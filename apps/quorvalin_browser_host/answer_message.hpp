#pragma once
// The host's answers, compact JSON, each carrying its request's id verbatim:
//   {"id":"7","result":{...}}
//   {"id":"7","error":{"name":"NotAllowedError","message":"...","domain":"...","code":1}}
//   {"id":"7","result":{"desktopReachable":true,"message":"..."}}      (status)
// An error's object ends with "reason" when it has one; `id` is null for a message whose id could
// not be read. An answer that would be over kMaxMessageBytes is replaced by an AnswerTooLarge
// error (with a null id when even the id does not fit).

#include <optional>
#include <string>
#include <string_view>

#include "apps/quorvalin_browser_host/browser_error.hpp"

namespace browser_host {

using AnswerId = std::optional<std::string>;

// `result` is JSON text (a response of PublicKeyCredential.toJSON()), embedded as it is.
std::string result_answer(const AnswerId& id, std::string_view result);
std::string error_answer(const AnswerId& id, const BrowserError& error);
std::string status_answer(const AnswerId& id, bool desktop_reachable, std::string_view message);

}  // namespace browser_host

// The API's error reply: {"error":"<message>"} as application/json.
//
//   WriteJsonError(w, 404, "file not found");
//   // 404, Content-Type: application/json, {"error":"file not found"}\n
#pragma once

#include <string_view>

#include "platform/http/handler.h"

namespace inkrove::handlers {

// Writes the status, the Content-Type and the body; a client that has gone
// away gets nothing, and there is no one to tell.
void WriteJsonError(platform::http::ResponseWriter& w, int status, std::string_view message);

}  // namespace inkrove::handlers

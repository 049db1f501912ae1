// The API's JSON replies: a body as application/json, and the error reply
// {"error":"<message>"}.
//
//   WriteJsonError(w, 404, "file not found");
//   // 404, Content-Type: application/json, {"error":"file not found"}\n
//   WriteJson(w, json::Value::Object({{"message", json::Value::String("saved")}}));
//   // 200, Content-Type: application/json, {"message":"saved"}\n
#pragma once

#include <string_view>

#include "platform/http/handler.h"
#include "platform/json/json.h"

namespace inkrove::handlers {

// Writes the status, the Content-Type and the body; a client that has gone
// away gets nothing, and there is no one to tell.
void WriteJsonError(platform::http::ResponseWriter& w, int status, std::string_view message);

// Answers with `body`, a JSON text, as application/json; a client that has
// gone away gets nothing.
void WriteJsonBody(platform::http::ResponseWriter& w, std::string_view body);

// Answers with `value`, encoded, as WriteJsonBody does.
void WriteJson(platform::http::ResponseWriter& w, const platform::json::Value& value);

}  // namespace inkrove::handlers

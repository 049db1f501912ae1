/*
 * Encodes the message as a JSON string, so quotes in it stay escaped; the content type is set
 * before the status.
 */
#include "internal/handlers/json_error.h"

#include "platform/json/json.h"

namespace inkrove::handlers {

void WriteJsonError(platform::http::ResponseWriter& w, int status, std::string_view message) {
  namespace json = platform::json;
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(json::Encode(json::Value::Object({{"error", json::Value::String(message)}})));
}

}  // namespace inkrove::handlers

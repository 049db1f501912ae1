#include "internal/handlers/json_error.h"

namespace inkrove::handlers {

namespace json = platform::json;

void WriteJsonError(platform::http::ResponseWriter& w, int status, std::string_view message) {
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(json::Encode(json::Value::Object({{"error", json::Value::String(message)}})));
}

void WriteJsonBody(platform::http::ResponseWriter& w, std::string_view body) {
  w.header().Set("Content-Type", "application/json");
  (void)w.Write(body);
}

void WriteJson(platform::http::ResponseWriter& w, const json::Value& value) { WriteJsonBody(w, json::Encode(value)); }

}  // namespace inkrove::handlers

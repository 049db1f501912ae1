// The plain-text error reply of the frontend file handler.
#pragma once

#include <string_view>

#include "platform/http/handler.h"

namespace platform::fileserver {

// Status `status`, any Content-Length already set removed, Content-Type
// "text/plain; charset=utf-8", X-Content-Type-Options "nosniff", and the
// body `text` followed by one line feed.
void WriteErrorReply(platform::http::ResponseWriter& w, std::string_view text, int status);

}  // namespace platform::fileserver

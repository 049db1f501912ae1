// The frontend file handler: serves the files under a root directory (the
// built browser editor) for every request no API route takes.
#pragma once

#include <string>

#include "platform/http/handler.h"

namespace inkrove::server {

// A handler serving the tree under `root`, looked up at every request.
platform::http::Handler FileHandler(std::string root);

}  // namespace inkrove::server

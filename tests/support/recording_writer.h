// A response writer for calling a handler in-process: it keeps the headers,
// the status and the body bytes it is given.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace test_support {

class RecordingWriter : public platform::http::ResponseWriter {
 public:
  platform::http::Headers& header() override { return headers; }
  void WriteHeader(int code) override {
    if (status == 0) status = code;
  }
  platform::Status Write(std::string_view data) override {
    if (status == 0) status = 200;
    body.append(data);
    ++writes;
    return platform::Ok();
  }
  platform::Status SendFile(int, int64_t, int64_t) override { return platform::Error("not supported"); }

  platform::http::Headers headers;
  int status = 0;  // 0 until a status is set or a body byte is written
  std::string body;
  int writes = 0;  // calls of Write
};

}  // namespace test_support

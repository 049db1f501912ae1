// JSON for the file API: a compact writer of replies (json_writer.h) and a
// streaming reader of text members from request bodies (json_reader.h).
#pragma once

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

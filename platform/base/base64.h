// Base64 (RFC 4648 section 4, the standard alphabet) for protocol fields
// such as HTTP Basic credentials.
//
//   DecodeBase64("YWxhZGRpbjpvcGVuc2VzYW1l") -> "aladdin:opensesame"
//   DecodeBase64("YQ==") -> "a"     DecodeBase64("YQ") -> "a" (padding may be left out)
//   DecodeBase64("YQ=")  -> nullopt DecodeBase64("Y")  -> nullopt
//   EncodeBase64("a")    -> "YQ=="
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes that `text` encodes, or nothing when it is not base64: a
// character outside the alphabet (whitespace included), padding that is not
// exactly what completes the last group, data after the padding, a length
// that leaves one character alone, or bits in the last character that no
// byte uses (so that each byte sequence has one encoding).
std::optional<std::string> DecodeBase64(std::string_view text);

// The padded encoding of `bytes`.
std::string EncodeBase64(std::string_view bytes);

}  // namespace platform

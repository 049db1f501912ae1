// The command line of a command with text, number and yes/no flags, from
// words split at NUL bytes. Every input must end in one of the four outcomes
// with output that matches it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"
#include "platform/cli/quote.h"
#include "platform/cli/value.h"
#include "platform/cli/writer.h"

namespace {

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      words.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = SplitAtNul(input);

  std::string dataDir;
  std::string host;
  int64_t port = 0;
  bool ran = false;
  platform::cli::Command command;
  command.use = "inkrove";
  command.longDescription = "A long description.";
  command.run = [&](platform::cli::Command&, std::span<const std::string>) { ran = true; };
  command.PersistentFlags().TextVar(&dataDir, "data-dir", "./data", "Storage path");
  command.PersistentFlags().NumberVar(&port, "port", 8080, "Server port");
  command.PersistentFlags().TextVar(&host, "host", "127.0.0.1", "Bind address");

  platform::cli::StringWriter out;
  platform::cli::StringWriter err;
  platform::cli::Io io{out, err, [](const char*) -> const char* { return nullptr; }};
  const platform::cli::Outcome outcome = command.Execute(words, io);

  using Kind = platform::cli::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::Ran: Check(ran && out.text().empty() && err.text().empty()); break;
    case Kind::Help:
      Check(!ran && out.text().starts_with("A long description.\n\nUsage:\n") && err.text().empty());
      break;
    case Kind::ArgumentError:
      Check(!ran && outcome.error && out.text().empty());
      Check(err.text().starts_with("Error: " + outcome.error->message() + "\nUsage:\n"));
      break;
    case Kind::Completion:
      Check(!ran && out.text().ends_with("\n") &&
            err.text().find("Completion ended with directive: ") != std::string::npos);
      break;
    case Kind::Failed:
      Check(false);  // only a failing debug file write, and there is none
      break;
  }

  // The pieces on their own: quoting never leaves a raw control byte, and a
  // number that scans well reads back as itself in decimal when plain.
  const std::string quoted = platform::cli::QuoteText(input);
  for (const char c : quoted) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  const platform::cli::NumberResult number = platform::cli::ScanNumber(input);
  if (number.error == platform::cli::NumberError::None && !input.empty() && input[0] >= '1' && input[0] <= '9' &&
      input.find('_') == std::string_view::npos) {
    Check(std::to_string(number.value) == input);
  }
  return 0;
}

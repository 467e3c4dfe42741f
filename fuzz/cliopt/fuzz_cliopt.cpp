// Parses arbitrary argument vectors (the input split at NUL bytes) with the
// adapter's six flags, through the usage writer, into a discarding output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cliopt/append_dash_writer.h"
#include "cliopt/flag_set.h"
#include "sdk/flags.h"

namespace {

class Discard final : public ostrelle::Writer {
 public:
  ostrelle::WriteResult Write(std::string_view bytes) override { return {bytes.size(), {}}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrelle::cliopt;
  std::vector<std::string> args;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (;;) {
    std::size_t nul = in.find('\0');
    args.emplace_back(in.substr(0, nul));
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }

  Discard discard;
  appendDashWriter dash(&discard);
  FlagSet fs("./ostrelle");
  fs.SetOutput(&dash);
  ostrelle::sdk::AdapterFlags values;
  if (ostrelle::sdk::DefineAdapterFlags(fs, values, "ostrelle")) std::abort();

  ParseResult r = fs.Parse(args);
  // What is left is always a tail of the input; an error always carries a message.
  if (fs.Args().size() > args.size()) std::abort();
  for (std::size_t i = 0; i < fs.Args().size(); ++i) {
    if (fs.Args()[i] != args[args.size() - fs.Args().size() + i]) std::abort();
  }
  if (r.ok() != r.error.ok()) std::abort();
  return 0;
}

// Arbitrary bytes as a state file: whatever loads must save, load again and
// save to the same bytes. Decoding as a load does (with the validator's index,
// adapter entries viewing the text) must give the same adapter entries, and
// its rope the same written bytes, as decoding plainly, also after an entry is
// taken out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/json.h"
#include "sdk/state_file.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrelle;
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  sdk::stateFile<State> first;
  if (json::Decode(doc, first)) return 0;
  if (!first.Data) first.Data = std::make_unique<State>();
  Result<std::string> once = json::EncodeIndented(first);
  if (!once.ok()) std::abort();  // entries read from a valid document always encode

  json::SkipIndex index;
  if (json::Validate(doc, &index)) std::abort();
  sdk::stateFile<State> indexed;
  if (json::DecodeValidated(doc, indexed, &index, true)) std::abort();
  if (!indexed.Data) indexed.Data = std::make_unique<State>();
  if (indexed.Adapters.size() != first.Adapters.size()) std::abort();
  for (std::size_t i = 0; i < first.Adapters.size(); ++i) {
    if (indexed.Adapters[i].Text() != first.Adapters[i].Text() ||
        indexed.Adapters[i].writtenDepth != first.Adapters[i].writtenDepth) {
      std::abort();
    }
  }
  auto joined = [](const json::Rope& rope) {
    std::string all;
    for (std::string_view part : rope.Parts()) all += part;
    return all;
  };
  Result<json::Rope> withIndex = json::EncodeIndentedRope(indexed);
  if (!withIndex.ok() || joined(*withIndex) != *once) std::abort();
  if (first.Adapters.size() > 2) {
    const std::size_t middle = first.Adapters.size() / 2;
    first.Adapters.erase(first.Adapters.begin() + static_cast<std::ptrdiff_t>(middle));
    indexed.Adapters.erase(indexed.Adapters.begin() + static_cast<std::ptrdiff_t>(middle));
    Result<std::string> fewer = json::EncodeIndented(first);
    Result<json::Rope> fewerRope = json::EncodeIndentedRope(indexed);
    if (!fewer.ok() || !fewerRope.ok() || joined(*fewerRope) != *fewer) std::abort();
  }

  sdk::stateFile<State> second;
  if (Error e = json::Decode(*once, second); e) std::abort();
  Result<std::string> twice = json::EncodeIndented(second);
  if (!twice.ok() || *twice != *once) std::abort();
  return 0;
}

// Arbitrary bytes as a state file: whatever loads must save, load again and
// save to the same bytes, and decoding with the validator's index must give
// the same adapter entries and the same written bytes as decoding without it.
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
  if (json::DecodeValidated(doc, indexed, &index)) std::abort();
  if (!indexed.Data) indexed.Data = std::make_unique<State>();
  if (indexed.Adapters.size() != first.Adapters.size()) std::abort();
  for (std::size_t i = 0; i < first.Adapters.size(); ++i) {
    if (indexed.Adapters[i].text != first.Adapters[i].text ||
        indexed.Adapters[i].writtenDepth != first.Adapters[i].writtenDepth) {
      std::abort();
    }
  }
  Result<std::string> withIndex = json::EncodeIndented(indexed);
  if (!withIndex.ok() || *withIndex != *once) std::abort();

  sdk::stateFile<State> second;
  if (Error e = json::Decode(*once, second); e) std::abort();
  Result<std::string> twice = json::EncodeIndented(second);
  if (!twice.ok() || *twice != *once) std::abort();
  return 0;
}

// Arbitrary bytes as a state file: whatever loads must save, load again and
// save to the same bytes. Decoding from a json::Document (its index, adapter
// entries viewing its text) must give the same adapter entries as decoding
// plainly, and the streaming writer, which hands over entries already in the
// written form as they stand, the same written bytes as the plain writer,
// which lays out every entry anew; also after an entry is taken out, and with
// the adapter entries laid out ahead on worker threads in small batches. The
// layout of each adapter entry, and of the whole document, gives the bytes of
// the plain token-by-token layout at several depths, and takes a text as
// standing in the written form exactly when that gives it back. One input in
// two decodes the container members of the document apart on helpers, and
// its maps in pieces of a few entries.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "json/json.h"
#include "json/layout_reference.h"
#include "sdk/state_file.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrelle;
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  sdk::stateFile<State> first;
  if (json::Decode(doc, first)) return 0;
  if (!first.Data) first.Data = std::make_unique<State>();
  const std::size_t deep = 30 + size % 16;  // past the longest run of spaces the writer puts at once
  for (std::size_t depth : {std::size_t{0}, std::size_t{1}, std::size_t{2}, deep}) {
    if (!json::reference::AgreesWithLayout(doc, depth)) std::abort();
    for (const json::Raw& entry : first.Adapters) {
      if (!json::reference::AgreesWithLayout(entry.Text(), depth)) std::abort();
    }
  }
  Result<std::string> once = json::EncodeIndented(first);
  if (!once.ok()) std::abort();  // entries read from a valid document always encode

  // One input in two decodes the container members apart, its maps in pieces
  // of a few entries; two in three lay out every list of two entries or more
  // ahead, in batches of a few entries, and the third goes the plain way.
  json::LargeSettings large;
  large.aside = {size % 2 == 0 ? std::numeric_limits<std::size_t>::max() : 1, 16 + size % 200};
  large.layout = {size % 3 == 0 ? std::numeric_limits<std::size_t>::max() : 0, 1 + size % 97};
  json::Document document(large);
  if (document.Parse(std::string(doc))) std::abort();
  sdk::stateFile<State> viewed;
  if (document.Decode(viewed)) std::abort();
  if (!viewed.Data) viewed.Data = std::make_unique<State>();
  if (viewed.Adapters != first.Adapters) std::abort();
  auto streamed = [&large](const sdk::stateFile<State>& doc) {
    std::string all;
    const json::PutText gather = [&all](std::string_view piece) { all += piece; };
    if (json::EncodeIndentedTo(doc, gather, large)) std::abort();
    return all;
  };
  if (streamed(viewed) != *once) std::abort();
  if (first.Adapters.size() > 2) {
    const std::size_t middle = first.Adapters.size() / 2;
    first.Adapters.erase(first.Adapters.begin() + static_cast<std::ptrdiff_t>(middle));
    viewed.Adapters.erase(viewed.Adapters.begin() + static_cast<std::ptrdiff_t>(middle));
    Result<std::string> fewer = json::EncodeIndented(first);
    if (!fewer.ok() || streamed(viewed) != *fewer) std::abort();
  }

  sdk::stateFile<State> second;
  if (Error e = json::Decode(*once, second); e) std::abort();
  Result<std::string> twice = json::EncodeIndented(second);
  if (!twice.ok() || *twice != *once) std::abort();
  return 0;
}

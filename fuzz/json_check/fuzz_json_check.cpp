// Arbitrary bytes through both passes of the syntax check: the structural pass
// under each classifier this CPU runs must tell valid from invalid as the
// plain check does and, on a valid document, index the same containers;
// Validate and ValidateAndIndex must give the plain check's message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"
#include "json/validate.h"

namespace {

bool sameExtents(const ostrelle::json::detail::ContainerIndex& a, const ostrelle::json::detail::ContainerIndex& b) {
  if (a.containers.size() != b.containers.size()) return false;
  for (std::size_t i = 0; i < a.containers.size(); ++i) {
    if (a.containers[i].start != b.containers[i].start || a.containers[i].end != b.containers[i].end) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrelle::json;
  using detail::Classifier;
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  detail::ContainerIndex plain;
  const ostrelle::Error e = detail::CheckPlain(doc, &plain);
  for (Classifier c : {Classifier::kPlain, Classifier::kSse2, Classifier::kAvx2}) {
    if (!detail::Runs(c)) continue;
    detail::ContainerIndex fast;
    if (detail::CheckStructural(doc, &fast, c) != !e) std::abort();
    if (!e && !sameExtents(fast, plain)) std::abort();
    if (detail::CheckStructural(doc, nullptr, c) != !e) std::abort();
  }
  if (Validate(doc).Message() != e.Message()) std::abort();
  detail::ContainerIndex viaPublic;
  if (detail::ValidateAndIndex(doc, viaPublic).Message() != e.Message()) std::abort();
  if (!sameExtents(viaPublic, e ? detail::ContainerIndex{} : plain)) std::abort();
  return 0;
}

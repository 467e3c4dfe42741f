#include "json/raw_out.h"

#include <cstring>

#include "json/decode.h"
#include "json/validate.h"
#include "json/written_form.h"

namespace ostrelle::json::detail {

RawOut LayOutRawValue(std::string& out, const Raw& value, std::size_t depth, bool mayStand, Error& error) {
  const std::string_view text = value.Text();
  if (!RawAccess::Checked(value)) {
    if (Error e = ValidateRawValue(text); e) {
      error = Error::New("json: invalid raw value: " + e.Message());
      return RawOut::kInvalid;
    }
  }
  // Text viewed in the decoded document that already stands in the written form at this depth is taken whole.
  if (mayStand && RawAccess::Viewed(value)) {
    // The next entries of a list mostly follow in the document, read for the
    // first time since its syntax check: ask for their bytes early.
    for (std::size_t ahead = 0; ahead < 8; ++ahead) __builtin_prefetch(text.data() + text.size() + 64 * ahead);
    return LayOutRawInto(out, text, depth) ? RawOut::kAsItStands : RawOut::kLaidOut;
  }
  StringOut o{out};
  LayOutRaw(o, text, depth);
  return RawOut::kLaidOut;
}

bool AddToViewRun(std::string_view& run, std::string& text, std::size_t since, std::string_view view) {
  if (run.data() != nullptr) {
    const char* runEnd = run.data() + run.size();
    const std::size_t between = text.size() - since;
    if (view.data() >= runEnd && static_cast<std::size_t>(view.data() - runEnd) == between &&
        std::memcmp(runEnd, text.data() + since, between) == 0) {
      run = {run.data(), run.size() + between + view.size()};
      text.resize(since);
      return true;
    }
  }
  if (view.size() < kShortestView) {
    text += view;
    return true;
  }
  return false;
}

}  // namespace ostrelle::json::detail

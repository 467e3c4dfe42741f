/*
 * Passes an entry through the hooks of its level, then to the logger's own output; failures on the
 * way become notes on errorOutput(), not errors for the caller.
 */
#include "log/base_logger.h"

#include "log/sprint.h"
#include "log/streams.h"
#include "platform/platform.h"

namespace ostrelle::log {
namespace {

void note(std::string_view format, const Error& err) { detail::errorOutput().Write(Sprintf(format, {Value(err)})); }

}  // namespace

BaseLogger::BaseLogger(Level threshold, std::shared_ptr<const Formatter> formatter, std::shared_ptr<Writer> out)
    : threshold_(threshold), formatter_(std::move(formatter)), out_(std::move(out)) {}

void BaseLogger::AddHook(const std::shared_ptr<Hook>& hook) {
  // A level listed twice makes the hook fire twice.
  for (Level level : hook->Levels()) hooks_[level].push_back(hook);
}

void BaseLogger::Emit(const Entry& entry) {
  if (auto it = hooks_.find(entry.level); it != hooks_.end()) {
    for (const std::shared_ptr<Hook>& hook : it->second) {
      if (Error err = hook->Fire(entry)) {
        note("Failed to fire hook: %v\n", err);
        // Leaves the hook loop only; the output below still gets the entry.
        break;
      }
    }
  }
  // Must come before formatting: Init passes a null formatter with its null output.
  if (!out_) return;
  Result<std::string> line = formatter_->Format(entry);
  if (!line.ok()) {
    note("Failed to obtain reader, %v\n", line.error());
    return;
  }
  if (Error err = out_->Write(*line).error) note("Failed to write to log, %v\n", err);
}

void BaseLogger::Exit(int code) const {
  // A set function may return, and then so does Exit.
  if (exitFn_) {
    exitFn_(code);
  } else {
    platform::Exit(code);
  }
}

}  // namespace ostrelle::log

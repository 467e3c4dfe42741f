#include "log/log.h"

#include "platform/platform.h"

namespace ostrelle::log {
namespace {

std::shared_ptr<Logger> newDefaultLogger() {
  bool color = platform::StdoutIsTerminal();
  if (color) detail::enableColoursOnce();
  auto logger = std::make_shared<BaseLogger>(Level::kInfo, std::make_shared<ConsoleFormatter>(color), StandardOutput());
  return std::make_shared<LoggerEntry>(std::move(logger), Fields{{"logger", "default"}});
}

}  // namespace

const std::shared_ptr<Logger>& PackageLogger::get() const {
  if (logger_ != nullptr) return logger_;
  // Made on first use, whichever file's start-up code comes first.
  static const std::shared_ptr<Logger> initial = newDefaultLogger();
  return initial;
}

constinit PackageLogger Current;

void Init(const std::string& name, const std::vector<std::shared_ptr<Hook>>& hooks) {
  // Its own output is discarded: nothing but the hooks is to reach the user.
  auto logger = std::make_shared<BaseLogger>(Level::kDebug, nullptr, nullptr);
  for (const std::shared_ptr<Hook>& hook : hooks) logger->AddHook(hook);
  Current = std::make_shared<LoggerEntry>(std::move(logger), Fields{{"logger", name}});
}

}  // namespace ostrelle::log

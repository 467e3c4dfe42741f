// The package logger and the model builder used from a static initialiser of
// this file, which may run before the library's own start-up code, as in any
// other program built on the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "json/json.h"
#include "log/log.h"
#include "sdk/model.h"

namespace ostrelle::sdk {
namespace {

struct Counted {
  std::int64_t Count = 0;
  static constexpr std::string_view TypeText = "test.Counted";
  static constexpr auto Fields() { return std::tuple{json::Field("Count", &Counted::Count, "count", "in")}; }
};

struct SeenBeforeMain {
  std::string modelError;
  std::shared_ptr<log::Logger> logger;
};

SeenBeforeMain lookBeforeMain() {
  SeenBeforeMain seen;
  AdapterModel model = NewAdapterModel();
  seen.modelError = parseStructTagsFromState(model, json::TypeOf<Counted>()).Message();
  log::Current->Debug("below the initial logger's threshold: shows nothing");
  seen.logger = log::Current;
  return seen;
}

const SeenBeforeMain seenBeforeMain = lookBeforeMain();

TEST(BeforeMainTest, PackageLoggerAndModelBuilderWorkFromAStaticInitialiser) {
  EXPECT_EQ(seenBeforeMain.modelError, "cannot have first level resources: Count");
  auto entry = std::dynamic_pointer_cast<log::LoggerEntry>(seenBeforeMain.logger);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fields().at("logger").Text(), "default");
  EXPECT_TRUE(entry->IsLevelEnabled(log::Level::kInfo));
  EXPECT_FALSE(entry->IsLevelEnabled(log::Level::kDebug));
  // The same initial logger as the one the program sees once it runs.
  EXPECT_EQ(std::shared_ptr<log::Logger>(log::Current), seenBeforeMain.logger);
}

}  // namespace
}  // namespace ostrelle::sdk

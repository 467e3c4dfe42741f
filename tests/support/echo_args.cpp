// A child program for the process runner's tests. Prints each argument (from the
// platform's UTF-8 command line) as "LENGTH:TEXT\n", then, as asked by its
// environment: ECHO_ARGS_SHOW=NAME prints "NAME=VALUE\n" or "NAME unset\n";
// ECHO_ARGS_CWD=1 prints "cwd=DIR\n"; ECHO_ARGS_STDERR=TEXT writes TEXT to
// standard error; ECHO_ARGS_BYTES=N writes N bytes to each of standard output and
// standard error, interleaved; ECHO_ARGS_EXIT=N exits with N (default 0).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {

const char* env(const char* name) { return std::getenv(name); }

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrelle;
  platform::InitProcess();
  std::string out;
  for (const std::string& arg : platform::Args(argc, argv)) out += std::to_string(arg.size()) + ":" + arg + "\n";
  if (const char* show = env("ECHO_ARGS_SHOW")) {
    const char* value = env(show);
    out += value ? std::string(show) + "=" + value + "\n" : std::string(show) + " unset\n";
  }
  if (const char* cwd = env("ECHO_ARGS_CWD"); cwd && std::string(cwd) == "1") {
    std::u8string dir = std::filesystem::current_path().u8string();
    out += "cwd=" + std::string(dir.begin(), dir.end()) + "\n";
  }
  platform::WriteStdout(out);
  if (const char* err = env("ECHO_ARGS_STDERR")) platform::WriteStderr(err);
  if (const char* bytes = env("ECHO_ARGS_BYTES")) {
    std::size_t total = std::strtoul(bytes, nullptr, 10);
    std::string chunk(4096, 'o');
    std::string errChunk(4096, 'e');
    for (std::size_t done = 0; done < total; done += chunk.size()) {
      std::size_t n = total - done < chunk.size() ? total - done : chunk.size();
      platform::WriteStdout(std::string_view(chunk).substr(0, n));
      platform::WriteStderr(std::string_view(errChunk).substr(0, n));
    }
  }
  const char* code = env("ECHO_ARGS_EXIT");
  platform::Exit(code ? std::atoi(code) : 0);
}

// The adapter's data record: the `data` section of the state file, one section
// per scanning product plus the Bitbucket facts of the build.
#pragma once

#include <string_view>
#include <tuple>

#include "inputs/inputs.h"
#include "json/describe.h"

namespace ostrelle {

struct State {
  inputs::Tessaline Tessaline;
  inputs::Zelvor Zelvor;
  inputs::Morvane Morvane;
  inputs::Kestrine Kestrine;
  inputs::Bitbucket Bitbucket;
  inputs::Drovik Drovik;
  static constexpr std::string_view TypeText = "State";
  static constexpr auto Fields() {
    return std::tuple{json::Field("Tessaline", &State::Tessaline, "tessaline,omitempty"),
                      json::Field("Zelvor", &State::Zelvor, "zelvor,omitempty"),
                      json::Field("Morvane", &State::Morvane, "morvane,omitempty"),
                      json::Field("Kestrine", &State::Kestrine, "kestrine,omitempty"),
                      json::Field("Bitbucket", &State::Bitbucket, "bitbucket,omitempty"),
                      json::Field("Drovik", &State::Drovik, "drovik,omitempty")};
  }
};

}  // namespace ostrelle

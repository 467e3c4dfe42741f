// ostrelle: the Bitbucket Pipelines adapter of the scanning orchestrator.
#include "action.h"
#include "platform/platform.h"
#include "sdk/adapter.h"
#include "state.h"

int main(int argc, char** argv) {
  ostrelle::platform::InitProcess();
  ostrelle::platform::InitArgs(argc, argv);
  // Every path ends the process inside New or Run.
  ostrelle::sdk::New<ostrelle::State>("ostrelle", "ConfiguredExecutable")->Run(ostrelle::bitbucketAction);
  return 1;
}

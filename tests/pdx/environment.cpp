// The pdx tests' IPC namespace, their own for each run of the test program,
// so that the companions they start meet no other run's objects; what is
// left of it once every case has run (the namespace's runtime directory) is
// removed at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ipc.h"

namespace {

class Namespace : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TAV_IPC_NAMESPACE", ("pdx" + std::to_string(getpid())).c_str(), 1);
    char runtime[4096];
    uint32_t error = 0;
    if (PlatIpcRuntimeDir(runtime, sizeof runtime, &error)) mRuntime = runtime;
  }
  // The namespace's own directory only, named when it was set: never the
  // user's runtime directory, which live drivers of other runs hold.
  void TearDown() override {
    std::error_code ec;
    if (!mRuntime.empty()) std::filesystem::remove_all(mRuntime, ec);
  }

 private:
  std::string mRuntime;
};
const auto* gNamespace = ::testing::AddGlobalTestEnvironment(new Namespace);

}  // namespace

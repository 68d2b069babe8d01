// The pdx tests' IPC namespace, their own for each run of the test program,
// so that the companions they start meet no other run's objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class Namespace : public ::testing::Environment {
 public:
  void SetUp() override { setenv("TAV_IPC_NAMESPACE", ("pdx" + std::to_string(getpid())).c_str(), 1); }
};
const auto* gNamespace = ::testing::AddGlobalTestEnvironment(new Namespace);

}  // namespace

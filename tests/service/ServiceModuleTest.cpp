#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "service/KestrixServer.h"
#include "support/MainLoopRunner.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

class ServiceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registryPath = folder.Path() / "registry.reg";
    setenv("KESTRIX_REGISTRY", registryPath.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRIX_REGISTRY"); }
  void WriteRegistry(const std::string& keys) {
    testing_support::WriteBytes(registryPath,
                                "Windows Registry Editor Version 5.00\r\n\r\n" + keys);
  }

  testing_support::TemporaryFolder folder;
  fs::path registryPath;
};

TEST_F(ServiceModuleTest, ConstructorReadsTempWithoutTrailingSlash) {
  setenv("TEMP", "/var/tmp/work/", 1);
  TKestrixServer module;
  EXPECT_EQ(module.TempDir, "/var/tmp/work");
  EXPECT_TRUE(module.NonceList.IsEmpty());
  unsetenv("TEMP");
}

TEST_F(ServiceModuleTest, ServerPortIsTheSettingNotTheBoundSocket) {
  // Port 0 makes the system pick a port; the module still reports its setting.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\r\n\"Port\"=dword:00000000\r\n");
  MainLoopRunner mainLoop;
  TKestrixServer module;
  bool started = false;
  module.ServiceStart(started);
  EXPECT_TRUE(started);
  EXPECT_TRUE(module.IdHTTPServer1.Active());
  EXPECT_EQ(module.GetServerPort(), 0u);
  EXPECT_TRUE(module.dnsTimer.Enabled());
  EXPECT_EQ(module.dnsTimer.Interval(), 30u * 60 * 1000);
  module.IdHTTPServer1.SetActive(false);
}

TEST_F(ServiceModuleTest, ServerPortDefaultsTo8089WithoutTheKey) {
  WriteRegistry("");
  MainLoopRunner mainLoop;
  TKestrixServer module;
  EXPECT_EQ(module.GetServerPort(), 8089u);
}

}  // namespace

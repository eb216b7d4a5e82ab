#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "Sandbox.h"
#include "ZipWriter.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;
using test::ZipWriter;

// plugwell-cli, run as a real child process, interrupted while it extracts a large package.
class InterruptTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptTest, AnInterruptedInstallRemovesItsTemporaryFolder) {
    const int signal = GetParam();
    Sandbox box;
    fs::create_directories(box.extensionsFolder());
    const fs::path temporary = box.root() / "tmp";
    fs::create_directories(temporary);
    // Many files: creating them takes long enough to be caught half-way.
    ZipWriter zip;
    zip.addDeflated("CSXS/manifest.xml",
                    test::manifestXml("com.example.big", "Big", "1.0", {{"PHXS", "[20,99]"}}));
    const std::string data(4096, 'x');
    for (int i = 0; i < 30000; ++i) {
        zip.addStored("data/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".bin", data);
    }
    const fs::path package = box.root() / "Big.zxp";
    zip.write(package);

    const fs::path cli = PLUGWELL_CLI;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::execl(cli.c_str(), "plugwell-cli", "--root", box.root().c_str(), "install", "--yes",
                package.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until extraction is under way: the private folder holds files.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool underWay = false;
    while (!underWay && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& folder : fs::directory_iterator(temporary, error)) {
            underWay = underWay || fs::exists(folder.path() / "1" / "Big" / "data" / "5", error);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(underWay) << "the install never got under way";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before the signal came, with status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(fs::is_empty(temporary)) << fs::directory_iterator(temporary)->path();
    EXPECT_FALSE(fs::exists(box.extensionsFolder() / "Big"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace plugwell

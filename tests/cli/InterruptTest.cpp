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

// Interrupted at the terminal (the signal goes to the whole process group) while the install's
// script copies the package into place: the script finishes its way back, and nothing is left,
// neither beside the extensions nor in the temporary folder.
TEST_P(InterruptTest, AnInterruptDuringTheScriptLeavesNoHalfMadeSwap) {
    const int signal = GetParam();
    Sandbox box;
    fs::create_directories(box.extensionsFolder());
    // A temporary folder on another disk makes the script copy, which is slow enough to catch.
    std::error_code error;
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm, error) || fs::status(shm).permissions() == fs::perms::none) {
        GTEST_SKIP() << "no second disk for the temporary folder";
    }
    const fs::path temporary = shm / ("plugwell-interrupt-" + std::to_string(::getpid()));
    fs::create_directories(temporary);
    ZipWriter zip;
    zip.addDeflated("CSXS/manifest.xml",
                    test::manifestXml("com.example.big", "Big", "1.0", {{"PHXS", "[20,99]"}}));
    const std::string data(2048, 'x');
    for (int i = 0; i < 20000; ++i) {
        zip.addStored("data/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".bin", data);
    }
    const fs::path package = box.root() / "Big.zxp";
    zip.write(package);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        // The machine has no host: the question that asks is answered too.
        ::execl(PLUGWELL_CLI, "plugwell-cli", "--root", box.root().c_str(), "install", "--yes",
                "--allow-no-host", package.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto staging = [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(box.extensionsFolder(), ignored)) {
            if (entry.path().filename().string().rfind(".plugwell-", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!staging() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool underWay = staging();
    ::kill(-child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The script, left to finish on its own, rolls back once the package it copies is gone.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (staging() && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool tempEmpty = fs::is_empty(temporary);
    fs::remove_all(temporary, error);
    ASSERT_TRUE(underWay) << "the script never got under way";
    EXPECT_FALSE(staging());
    EXPECT_TRUE(tempEmpty);
    EXPECT_FALSE(fs::exists(box.extensionsFolder() / "Big"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace plugwell

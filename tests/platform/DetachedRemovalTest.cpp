#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Sandbox.h"
#include "platform/DetachedRemoval.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;

bool goneWithin(const fs::path& item, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(item, error))) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(DetachedRemoval, DeletesOnlyTheNamedEntriesAndNeverWhereALinkLeads) {
    test::Sandbox box;
    const fs::path folder = box.root() / "folder";
    box.write("folder/trash/deep/file.txt", "x");
    box.write("folder/other trash/file.txt", "x");
    box.write("folder/kept.txt", "kept");
    const fs::path outside = box.write("outside/kept.txt", "kept").parent_path();
    fs::create_directory_symlink(outside, folder / "trash" / "link");
    fs::create_directory_symlink(outside, folder / "link");

    ASSERT_TRUE(removeDetached(folder, {"trash", "other trash", "link"}));
    for (const char* name : {"trash", "other trash", "link"}) {
        EXPECT_TRUE(goneWithin(folder / name, std::chrono::seconds(30))) << name;
    }
    EXPECT_TRUE(fs::exists(folder / "kept.txt"));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));

    // Only plain names of the folder's own entries.
    box.write("folder/x/file.txt", "x");
    for (const char* name : {"..", ".", "x/file.txt", ""}) {
        EXPECT_FALSE(removeDetached(folder, {name})) << name;
    }
    EXPECT_FALSE(removeDetached(box.root() / "missing", {"x"}));
    EXPECT_TRUE(fs::exists(folder / "x" / "file.txt"));
}

}  // namespace
}  // namespace plugwell

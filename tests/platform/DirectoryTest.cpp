#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Sandbox.h"
#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::readFile;

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string contentOf(File& file) {
    std::error_code error;
    std::string content;
    EXPECT_TRUE(file.readUpTo(content, 1 << 20, 0, error)) << error.message();
    return content;
}

// A folder to open, and beside it a folder it must never reach, with links from one to the other.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(folder() / "inside" / "file.txt", "inside");
        writeFile(outside() / "secret.txt", "secret");
        fs::create_directory_symlink(outside(), folder() / "to-outside");
        fs::create_directory_symlink(folder() / "inside", folder() / "to-inside");
        fs::create_symlink(outside() / "secret.txt", folder() / "inside" / "to-secret");
        fs::create_symlink(outside() / "nothing.txt", folder() / "dangling");
    }

    fs::path folder() const { return m_box.root() / "folder"; }
    fs::path outside() const { return m_box.root() / "outside"; }

    Directory open() const {
        std::error_code error;
        Directory opened = Directory::open(folder(), AtLink::Refuse, error);
        EXPECT_FALSE(error) << error.message();
        return opened;
    }

private:
    test::Sandbox m_box;
};

TEST_F(DirectoryTest, OpensOnlyWhatLiesBeneathAndNeverThroughALink) {
    struct Case {
        std::string relative;
        std::errc expected;  // std::errc{} for success
    };
    const std::vector<Case> cases = {
        {"inside/file.txt", std::errc{}},
        {"inside", std::errc{}},  // a folder opens too; its kind tells it apart
        {"to-outside/secret.txt", std::errc::too_many_symbolic_link_levels},
        {"to-inside/file.txt", std::errc::too_many_symbolic_link_levels},  // even one that stays inside
        {"inside/to-secret", std::errc::too_many_symbolic_link_levels},
        {"dangling", std::errc::too_many_symbolic_link_levels},
        {"inside/missing.txt", std::errc::no_such_file_or_directory},
        {"missing/file.txt", std::errc::no_such_file_or_directory},
        {"inside/file.txt/more", std::errc::not_a_directory},
        {"../outside/secret.txt", std::errc::invalid_argument},
        {"inside/../../outside/secret.txt", std::errc::invalid_argument},
        {"/etc/hostname", std::errc::invalid_argument},
        {"inside//file.txt", std::errc::invalid_argument},
        {"./inside/file.txt", std::errc::invalid_argument},
        {"", std::errc::invalid_argument},
    };
    const Directory directory = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        std::error_code error;
        File file = directory.openFile(c.relative, error);
        if (c.expected == std::errc{}) {
            EXPECT_FALSE(error) << error.message();
            EXPECT_TRUE(file.isOpen());
        } else {
            EXPECT_EQ(error, std::make_error_code(c.expected)) << error.message();
            EXPECT_FALSE(file.isOpen());
        }
    }
    std::error_code error;
    File file = directory.openFile("inside/file.txt", error);
    EXPECT_EQ(contentOf(file), "inside");
    EXPECT_TRUE(file.info(error)->isFile());
    EXPECT_TRUE(directory.openFile("inside", error).info(error)->isFolder());

    EXPECT_TRUE(directory.openFolder("inside", error).isOpen());
    EXPECT_FALSE(directory.openFolder("to-outside", error).isOpen());
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(directory.openFolder("inside/file.txt", error).isOpen());
    EXPECT_EQ(error, std::errc::not_a_directory);
}

TEST_F(DirectoryTest, TheFolderItselfMayBeALinkOnlyWhenTheCallerSaysSo) {
    std::error_code error;
    EXPECT_FALSE(Directory::open(folder() / "to-outside", AtLink::Refuse, error).isOpen());
    EXPECT_TRUE(error);
    const Directory followed = Directory::open(folder() / "to-outside", AtLink::Follow, error);
    ASSERT_FALSE(error) << error.message();
    File file = followed.openFile("secret.txt", error);
    EXPECT_EQ(contentOf(file), "secret");
}

TEST_F(DirectoryTest, AFileCreatedBeneathLandsBeneathAndNeverThroughALink) {
    const Directory directory = open();
    std::error_code error;
    File created = directory.createFile("inside/new.txt", 0644, error);
    ASSERT_FALSE(error) << error.message();
    const std::string text = "written";
    EXPECT_TRUE(
        created.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error));
    EXPECT_TRUE(created.close(error));
    EXPECT_EQ(readFile(folder() / "inside" / "new.txt"), "written");

    // Through a link on the way, onto a dangling link, or over an existing file: nothing is made.
    EXPECT_FALSE(directory.createFile("to-outside/new.txt", 0644, error).isOpen());
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(directory.createFile("dangling", 0644, error).isOpen());
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(directory.createFile("inside/file.txt", 0644, error).isOpen());
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(directory.createFile("../escaped.txt", 0644, error).isOpen());
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(fs::exists(outside() / "new.txt"));
    EXPECT_FALSE(fs::exists(outside() / "nothing.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder().parent_path() / "escaped.txt")));
    EXPECT_EQ(readFile(folder() / "inside" / "file.txt"), "inside");
}

TEST_F(DirectoryTest, ListsEachEntryWithItsOwnKind) {
    const Directory directory = open();
    std::error_code error;
    std::map<std::string, FileKind> kinds;
    for (const DirectoryEntry& entry : directory.entries(error)) {
        kinds[entry.name] = entry.kind;
    }
    ASSERT_FALSE(error) << error.message();
    const std::map<std::string, FileKind> expected = {
        {"inside", FileKind::Folder},
        {"to-outside", FileKind::Link},
        {"to-inside", FileKind::Link},
        {"dangling", FileKind::Link},
    };
    EXPECT_EQ(kinds, expected);
    // Listing again gives the same: a listing never moves the folder's own position.
    EXPECT_EQ(directory.entries(error).size(), 4u);
}

TEST_F(DirectoryTest, ATreeWithLinksInsideIsRemovedWithoutFollowingThem) {
    writeFile(folder() / "inside" / "deep" / "deeper" / "file.txt", "x");
    fs::create_directory_symlink(outside(), folder() / "inside" / "deep" / "to-outside");
    const Directory directory = open();
    EXPECT_FALSE(directory.removeTree("inside", false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "inside")));
    // A link is removed as itself; nothing there is no failure.
    EXPECT_FALSE(directory.removeTree("to-outside", false));
    EXPECT_FALSE(directory.removeTree("missing", false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "to-outside")));
    EXPECT_EQ(readFile(outside() / "secret.txt"), "secret");

    EXPECT_FALSE(directory.removeContents(false));
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_TRUE(fs::exists(outside() / "secret.txt"));
}

TEST_F(DirectoryTest, RemovingByPathTakesALinkInTheFoldersPlaceAsTheLinkOnly) {
    EXPECT_FALSE(removeTree(folder() / "to-outside", false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "to-outside")));
    EXPECT_EQ(readFile(outside() / "secret.txt"), "secret");
    EXPECT_FALSE(removeTree(folder(), false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder())));
    EXPECT_TRUE(fs::exists(outside() / "secret.txt"));
    EXPECT_FALSE(removeTree(folder(), false));
}

TEST_F(DirectoryTest, ItemsAreDescribedAsThemselvesOrThroughTheirLinks) {
    std::error_code error;
    const std::optional<FileInfo> link = linkStatusOf(folder() / "inside" / "to-secret", error);
    const std::optional<FileInfo> target = statusOf(folder() / "inside" / "to-secret", error);
    const std::optional<FileInfo> secret = linkStatusOf(outside() / "secret.txt", error);
    ASSERT_TRUE(link && target && secret);
    EXPECT_TRUE(link->isLink());
    EXPECT_TRUE(target->isFile());
    EXPECT_EQ(target->size, 6u);
    EXPECT_EQ(target->identity, secret->identity);
    EXPECT_NE(link->identity, secret->identity);
    EXPECT_FALSE(linkStatusOf(folder() / "missing", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    const Directory directory = open();
    const std::optional<FileInfo> entry = directory.entryInfo("dangling", error);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isLink());
    EXPECT_EQ(directory.info(error)->identity, linkStatusOf(folder(), error)->identity);

    fs::permissions(outside() / "secret.txt", fs::perms::owner_exec, fs::perm_options::add);
    const std::optional<FileInfo> executable = linkStatusOf(outside() / "secret.txt", error);
    EXPECT_TRUE(executable->ownerMayExecute());
    EXPECT_FALSE(secret->ownerMayExecute());
}

TEST(File, AReadUpToALimitTellsAFileOverItByOneByteMore) {
    test::Sandbox box;
    struct Case {
        std::size_t size;
        std::uint64_t expected;  // the size the caller believes the file has
        std::size_t limit;
        std::size_t read;
    };
    const std::vector<Case> cases = {
        {0, 0, 10, 0},
        {10, 10, 10, 10},
        {11, 11, 10, 11},
        {200000, 0, 300000, 200000},  // grew since it was examined: read on to the end
        {200000, 5, 1000, 1001},      // grew past the limit: one byte past it, no more
        {5, 200000, 300000, 5},       // shrank since
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        const fs::path path = box.root() / "file.bin";
        writeFile(path, std::string(c.size, 'x'));
        std::error_code error;
        File file = File::openToRead(path, AtLink::Refuse, error);
        std::string content = "stale";
        EXPECT_TRUE(file.readUpTo(content, c.limit, c.expected, error));
        EXPECT_EQ(content.size(), c.read);
    }
}

TEST(File, CreatingOverALinkReplacesTheLinkAndNeverWritesThroughIt) {
    test::Sandbox box;
    writeFile(box.root() / "target.txt", "target");
    fs::create_symlink(box.root() / "target.txt", box.root() / "link.txt");
    std::error_code error;
    EXPECT_FALSE(File::create(box.root() / "link.txt", File::IfExists::Fail, 0644, error).isOpen());
    EXPECT_EQ(error, std::errc::file_exists);
    File file = File::create(box.root() / "link.txt", File::IfExists::Overwrite, 0644, error);
    ASSERT_TRUE(file.isOpen()) << error.message();
    EXPECT_TRUE(file.close(error));
    EXPECT_FALSE(fs::is_symlink(box.root() / "link.txt"));
    EXPECT_EQ(readFile(box.root() / "target.txt"), "target");
}

}  // namespace
}  // namespace plugwell

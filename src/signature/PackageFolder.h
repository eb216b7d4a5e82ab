#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using EVP_MD = struct evp_md_st;

namespace plugwell::signature {

// The relative path a manifest reference URI names ('/'-separated, percent-decoded), or why it
// names none: an absolute URI or path, a query or fragment, a bad escape, an empty, "." or ".."
// component, a NUL.
struct ReferencePath {
    std::string path;
    std::string error;
};
ReferencePath referencePath(std::string_view uri);

// Files of one folder, opened component by component from the folder's own descriptor and never
// through a link, so nothing outside it is ever read.
class PackageFolder {
public:
    // Throws std::filesystem::filesystem_error when the folder cannot be opened.
    explicit PackageFolder(const std::filesystem::path& root);
    ~PackageFolder();
    PackageFolder(const PackageFolder&) = delete;
    PackageFolder& operator=(const PackageFolder&) = delete;

    enum class Found { File, Missing, ThroughLink, NotAFile, TooLarge, Unreadable };

    // Digest of the file with one pass of large reads; `buffer` is reused between calls.
    Found digest(const std::string& relative, const EVP_MD* md, std::vector<unsigned char>& value,
                 std::vector<unsigned char>& buffer) const;
    // The whole file when it is not larger than `limit` bytes.
    Found read(const std::string& relative, std::size_t limit, std::string& content) const;
    // Every item that is not a folder (links included, never followed), '/'-separated.
    std::vector<std::string> files() const;

private:
    Found open(const std::string& relative, int& fd, std::uint64_t& size) const;

    std::filesystem::path m_root;
    int m_fd = -1;
};

}  // namespace plugwell::signature

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/FileInfo.h"
#include "zip/ExtractedDigests.h"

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

    enum class Found { File, Missing, ThroughLink, NotAFile, TooLarge, Unreadable };

    // Digest of the file with one pass of large reads; `buffer` is reused between calls. A SHA-256
    // that `known` holds for the very file found there is taken from it instead (may be null).
    Found digest(const std::string& relative, const EVP_MD* md, const PKZip::ExtractedDigests* known,
                 std::vector<unsigned char>& value, std::vector<unsigned char>& buffer) const;
    // The whole file when it is not larger than `limit` bytes.
    Found read(const std::string& relative, std::size_t limit, std::string& content) const;
    // An item that is not a folder, '/'-separated, with what the file system says of it (a link
    // as itself) when asked for.
    struct Item {
        std::string path;
        FileInfo status;
    };
    // Every item that is not a folder (links included, never followed); reached through folders
    // only, so none lies behind a link.
    std::vector<Item> files(bool withStatus = false) const;

    // The digest `known` holds for the file `status` describes, when `md` is SHA-256 and the
    // file is unchanged since it was extracted.
    static bool knownDigest(const PKZip::ExtractedDigests* known, const EVP_MD* md, const FileInfo& status,
                            std::vector<unsigned char>& value);

private:
    Found open(const std::string& relative, File& file, FileInfo& info) const;

    std::filesystem::path m_root;
    Directory m_folder;
};

}  // namespace plugwell::signature

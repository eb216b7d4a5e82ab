#include "signature/PackageFolder.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

namespace fs = std::filesystem;

namespace plugwell::signature {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        parts.push_back(relative.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

ReferencePath referencePath(std::string_view uri) {
    if (uri.empty())
        return {{}, "a reference names no file"};
    if (uri.front() == '/')
        return {{}, "the reference \"" + std::string(uri) + "\" is an absolute path"};
    // A scheme ("file:", "http:") before the first '/' makes the URI absolute.
    const std::size_t colon = uri.find(':');
    if (colon != std::string_view::npos && colon < uri.find('/'))
        return {{}, "the reference \"" + std::string(uri) + "\" is an absolute URI"};
    if (uri.find_first_of("?#") != std::string_view::npos)
        return {{}, "the reference \"" + std::string(uri) + "\" is not a plain file path"};

    std::string decoded;
    decoded.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            decoded += uri[i];
            continue;
        }
        const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
        if (high < 0 || low < 0)
            return {{}, "the reference \"" + std::string(uri) + "\" has a bad escape"};
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (decoded.find('\0') != std::string::npos)
        return {{}, "the reference \"" + std::string(uri) + "\" holds a NUL character"};
    if (decoded.front() == '/')
        return {{}, "the reference \"" + std::string(uri) + "\" is an absolute path"};
    for (const std::string& part : components(decoded)) {
        if (part.empty() || part == "." || part == "..")
            return {{}, "the reference \"" + std::string(uri) + "\" leads out of the package"};
    }
    return {decoded, {}};
}

PackageFolder::PackageFolder(const fs::path& root) : m_root(root) {
    std::error_code error;
    m_folder = Directory::open(root, AtLink::Follow, error);
    if (error)
        throw fs::filesystem_error("cannot open the extension folder", root, error);
}

PackageFolder::Found PackageFolder::open(const std::string& relative, File& file, FileInfo& info) const {
    std::error_code error;
    File opened = m_folder.openFile(relative, error);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return Found::Missing;
    if (error == std::errc::too_many_symbolic_link_levels)
        return Found::ThroughLink;
    if (error)
        return Found::Unreadable;
    const std::optional<FileInfo> status = opened.info(error);
    if (!status)
        return Found::Unreadable;
    info = *status;
    // Opened without blocking so a FIFO could not hang us; a file reads the same either way.
    if (!info.isFile())
        return Found::NotAFile;
    file = std::move(opened);
    return Found::File;
}

PackageFolder::Found PackageFolder::digest(const std::string& relative, const EVP_MD* md,
                                           const PKZip::ExtractedDigests* known,
                                           std::vector<unsigned char>& value,
                                           std::vector<unsigned char>& buffer) const {
    File file;
    FileInfo info;
    const Found found = open(relative, file, info);
    if (found != Found::File)
        return found;
    if (knownDigest(known, md, info, value))
        return Found::File;
    const std::uint64_t size = info.size;
    constexpr std::uint64_t kLargeRead = 1u << 20;
    if (size > kLargeRead)
        file.adviseSequential();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        return Found::Unreadable;
    // Large reads, but no larger than the file: a small file is one read into a small buffer.
    const std::size_t wanted = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kLargeRead));
    if (buffer.size() < wanted)
        buffer.resize(wanted);
    std::uint64_t done = 0;
    std::error_code error;
    while (true) {
        const std::size_t count = file.read(buffer, error);
        if (error)
            return Found::Unreadable;
        if (count == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), count);
        done += count;
        // The whole size it had when opened: no further read only to meet the end of the file.
        if (done == size && size < buffer.size())
            break;
    }
    unsigned int length = 0;
    value.resize(EVP_MAX_MD_SIZE);
    if (EVP_DigestFinal_ex(context.get(), value.data(), &length) != 1)
        return Found::Unreadable;
    value.resize(length);
    return Found::File;
}

bool PackageFolder::knownDigest(const PKZip::ExtractedDigests* known, const EVP_MD* md,
                                const FileInfo& status, std::vector<unsigned char>& value) {
    if (known == nullptr || EVP_MD_get_type(md) != NID_sha256)
        return false;
    const PKZip::Sha256Digest* digest = known->find(status);
    if (digest == nullptr)
        return false;
    value.assign(digest->begin(), digest->end());
    return true;
}

PackageFolder::Found PackageFolder::read(const std::string& relative, std::size_t limit,
                                         std::string& content) const {
    File file;
    FileInfo info;
    const Found found = open(relative, file, info);
    if (found != Found::File)
        return found;
    std::error_code error;
    if (!file.readUpTo(content, limit, info.size, error))
        return Found::Unreadable;
    // A huge file is never read whole: the read stops at the first byte past the limit.
    return content.size() > limit ? Found::TooLarge : Found::File;
}

namespace {

// Every item below the folder, folders walked and never followed.
void listInto(const Directory& folder, const std::string& prefix, const fs::path& root, bool withStatus,
              std::vector<PackageFolder::Item>& found) {
    std::error_code error;
    const std::vector<DirectoryEntry> entries = folder.entries(error);
    if (error)
        throw fs::filesystem_error("cannot list the folder", root / prefix, error);
    for (const DirectoryEntry& entry : entries) {
        if (entry.kind != FileKind::Folder) {
            PackageFolder::Item item{prefix + entry.name, {}};
            if (withStatus) {
                const std::optional<FileInfo> status = folder.entryInfo(entry.name, error);
                if (!status)
                    throw fs::filesystem_error("cannot list the folder", root / prefix / entry.name, error);
                item.status = *status;
            }
            found.push_back(std::move(item));
            continue;
        }
        const Directory sub = folder.openFolder(entry.name, error);
        if (error)
            throw fs::filesystem_error("cannot list the folder", root / prefix / entry.name, error);
        listInto(sub, prefix + entry.name + "/", root, withStatus, found);
    }
}

}  // namespace

std::vector<PackageFolder::Item> PackageFolder::files(bool withStatus) const {
    std::vector<Item> found;
    listInto(m_folder, "", m_root, withStatus, found);
    return found;
}

}  // namespace plugwell::signature

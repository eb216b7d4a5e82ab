#include "signature/PackageFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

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

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release() { return std::exchange(fd, -1); }
};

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
    m_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        throw fs::filesystem_error("cannot open the extension folder", root,
                                   std::error_code(errno, std::generic_category()));
}

PackageFolder::~PackageFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

PackageFolder::Found PackageFolder::open(const std::string& relative, int& fd, struct stat& info) const {
    const auto opened = [&](int raw) {
        Descriptor file(raw);
        if (::fstat(file.fd, &info) != 0)
            return Found::Unreadable;
        // Opened without blocking so a FIFO could not hang us; a file reads the same either way.
        if (!S_ISREG(info.st_mode))
            return Found::NotAFile;
        fd = file.release();
        return Found::File;
    };
#ifdef __linux__
    // One call resolves the whole path beneath the folder and refuses any link on the way; on any
    // failure but a missing item the walk below tells what stood in the way.
    static std::atomic<bool> noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long raw = ::syscall(SYS_openat2, m_fd, relative.c_str(), &how, sizeof how);
        if (raw >= 0)
            return opened(static_cast<int>(raw));
        if (errno == ENOENT)
            return Found::Missing;
        if (errno == ENOSYS)
            noOpenat2.store(true, std::memory_order_relaxed);
    }
#endif
    const std::vector<std::string> parts = components(relative);
    Descriptor current(-1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int at = i == 0 ? m_fd : current.fd;
        const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY);
        Descriptor next(::openat(at, parts[i].c_str(), flags));
        if (next.fd < 0) {
            const int error = errno;
            if (error == ENOENT)
                return Found::Missing;
            struct stat info {};
            if (::fstatat(at, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(info.st_mode))
                    return Found::ThroughLink;
                if (!last && !S_ISDIR(info.st_mode))
                    return Found::Missing;
                return Found::Unreadable;
            }
            return error == ENOTDIR ? Found::Missing : Found::Unreadable;
        }
        std::swap(current.fd, next.fd);
    }
    return opened(current.release());
}

PackageFolder::Found PackageFolder::digest(const std::string& relative, const EVP_MD* md,
                                           const PKZip::ExtractedDigests* known,
                                           std::vector<unsigned char>& value,
                                           std::vector<unsigned char>& buffer) const {
    int raw = -1;
    struct stat info {};
    const Found found = open(relative, raw, info);
    if (found != Found::File)
        return found;
    Descriptor file(raw);
    if (knownDigest(known, md, info, value))
        return Found::File;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    constexpr std::uint64_t kLargeRead = 1u << 20;
#ifdef POSIX_FADV_SEQUENTIAL
    if (size > kLargeRead)
        ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        return Found::Unreadable;
    // Large reads, but no larger than the file: a small file is one read into a small buffer.
    const std::size_t wanted = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kLargeRead));
    if (buffer.size() < wanted)
        buffer.resize(wanted);
    std::uint64_t done = 0;
    while (true) {
        const ssize_t count = ::read(file.fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Found::Unreadable;
        }
        if (count == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count));
        done += static_cast<std::uint64_t>(count);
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
                                const struct stat& status, std::vector<unsigned char>& value) {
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
    int raw = -1;
    struct stat info {};
    const Found found = open(relative, raw, info);
    if (found != Found::File)
        return found;
    Descriptor file(raw);
    content.clear();
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(file.fd, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Found::Unreadable;
        }
        if (count == 0)
            break;
        // Stop at the first byte past the limit: a huge file is never read whole.
        if (content.size() + static_cast<std::size_t>(count) > limit)
            return Found::TooLarge;
        content.append(chunk, static_cast<std::size_t>(count));
    }
    return Found::File;
}

namespace {

// Every item below the open folder `fd` (which it takes), folders walked and never followed.
void listInto(int fd, const std::string& prefix, const fs::path& root, bool withStatus,
              std::vector<PackageFolder::Item>& found) {
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw fs::filesystem_error("cannot list the folder", root / prefix,
                                   std::error_code(error, std::generic_category()));
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw fs::filesystem_error("cannot list the folder", root / prefix,
                                           std::error_code(errno, std::generic_category()));
            return;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool folder = entry->d_type == DT_DIR;
        struct stat info {};
        if (entry->d_type == DT_UNKNOWN || (withStatus && !folder)) {
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                throw fs::filesystem_error("cannot list the folder", root / prefix / entry->d_name,
                                           std::error_code(errno, std::generic_category()));
            folder = S_ISDIR(info.st_mode);
        }
        if (!folder) {
            found.push_back({prefix + entry->d_name, info});
            continue;
        }
        const int sub =
            ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            throw fs::filesystem_error("cannot list the folder", root / prefix / entry->d_name,
                                       std::error_code(errno, std::generic_category()));
        listInto(sub, prefix + entry->d_name + "/", root, withStatus, found);
    }
}

}  // namespace

std::vector<PackageFolder::Item> PackageFolder::files(bool withStatus) const {
    std::vector<Item> found;
    // A descriptor of its own: listing moves its position.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("cannot list the folder", m_root,
                                   std::error_code(errno, std::generic_category()));
    listInto(fd, "", m_root, withStatus, found);
    return found;
}

}  // namespace plugwell::signature

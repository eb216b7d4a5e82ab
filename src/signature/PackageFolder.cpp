#include "signature/PackageFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include <openssl/evp.h>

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

PackageFolder::Found PackageFolder::open(const std::string& relative, int& fd) const {
    const std::vector<std::string> parts = components(relative);
    Descriptor current(::dup(m_fd));
    if (current.fd < 0)
        return Found::Unreadable;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY);
        Descriptor next(::openat(current.fd, parts[i].c_str(), flags));
        if (next.fd < 0) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(current.fd, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(info.st_mode))
                    return Found::ThroughLink;
                if (!last && !S_ISDIR(info.st_mode))
                    return Found::Missing;
                return Found::Unreadable;
            }
            return error == ENOENT || error == ENOTDIR ? Found::Missing : Found::Unreadable;
        }
        std::swap(current.fd, next.fd);
    }
    struct stat info {};
    if (::fstat(current.fd, &info) != 0)
        return Found::Unreadable;
    if (!S_ISREG(info.st_mode))
        return Found::NotAFile;
    // Opened without blocking so a FIFO could not hang us; plain reads from here on.
    ::fcntl(current.fd, F_SETFL, ::fcntl(current.fd, F_GETFL) & ~O_NONBLOCK);
    fd = current.release();
    return Found::File;
}

PackageFolder::Found PackageFolder::digest(const std::string& relative, const EVP_MD* md,
                                           std::vector<unsigned char>& value,
                                           std::vector<unsigned char>& buffer) const {
    int raw = -1;
    const Found found = open(relative, raw);
    if (found != Found::File)
        return found;
    Descriptor file(raw);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        return Found::Unreadable;
    if (buffer.size() < (1u << 20))
        buffer.resize(1u << 20);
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
    }
    unsigned int length = 0;
    value.resize(EVP_MAX_MD_SIZE);
    if (EVP_DigestFinal_ex(context.get(), value.data(), &length) != 1)
        return Found::Unreadable;
    value.resize(length);
    return Found::File;
}

PackageFolder::Found PackageFolder::read(const std::string& relative, std::size_t limit,
                                         std::string& content) const {
    int raw = -1;
    const Found found = open(relative, raw);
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

std::vector<std::string> PackageFolder::files() const {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(m_root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && !it->is_symlink())
            continue;
        found.push_back(it->path().lexically_relative(m_root).generic_string());
    }
    return found;
}

}  // namespace plugwell::signature

#include "zip/ReadZip.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "zip/ByteStream.h"
#include "zip/UnixModes.h"
#include "zip/ZipReader.h"

namespace plugwell::PKZip {
namespace fs = std::filesystem;

namespace {

// The longest file name HFS+, APFS and the common Linux file systems accept, in bytes.
constexpr std::size_t kMaxComponentLength = 255;

[[noreturn]] void throwError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A folder of its own: a link to a folder does not count.
bool isRealFolder(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Enters the child folder `name` of `parent`, creating it when missing; never follows a link.
fs::path enterFolder(const fs::path& parent, const std::string& name) {
    fs::path child = parent / name;
    struct stat status {};
    if (::lstat(child.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            throw IOException("'" + name + "' is not a directory!");
        }
        return child;
    }
    if (errno != ENOENT) {
        throwError("cannot examine the folder", child, errno);
    }
    if (::mkdir(child.c_str(), 0777) != 0) {
        const int error = errno;
        // Someone else may have made it in the meantime; only a real folder is acceptable.
        if (error != EEXIST || !isRealFolder(child)) {
            if (error == EEXIST) {
                throw IOException("'" + name + "' is not a directory!");
            }
            throwError("cannot create the folder", child, error);
        }
    }
    return child;
}

}  // namespace

std::string NormalizeFilename(std::string name) {
    for (char& c : name) {
        if (c == ':' || c == '\0') {
            c = '_';
        }
    }
    return name;
}

std::optional<std::vector<std::string>> entryPathComponents(std::string_view name) {
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const bool last = slash == std::string_view::npos;
        std::string component =
            NormalizeFilename(std::string(name.substr(start, last ? slash : slash - start)));
        if (component == "." || component == ".." || component.size() > kMaxComponentLength) {
            return std::nullopt;
        }
        if (last) {
            components.push_back(std::move(component));
            return components;
        }
        if (!component.empty()) {
            components.push_back(std::move(component));
        }
        start = slash + 1;
    }
}

std::optional<fs::path> CreateRelativePath(const std::optional<fs::path>& root, const std::string& path) {
    std::error_code error;
    if (!root || !fs::is_directory(*root, error)) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> components = entryPathComponents(path);
    if (!components) {
        return std::nullopt;
    }
    fs::path current = *root;
    for (std::size_t i = 0; i + 1 < components->size(); ++i) {
        current = enterFolder(current, (*components)[i]);
    }
    const std::string& last = components->back();
    return last.empty() ? current : current / last;
}

std::vector<fs::path> ReadZip(const fs::path& zipFile, const fs::path& extractTo, bool overwrite,
                              bool verifyCRC) {
    ZipReader reader(zipFile);
    reader.ValidateChecksums = verifyCRC;
    // Helpers bundled with a panel must stay runnable: executable bits made on Unix are kept,
    // nothing else (the umask still applies, no set-id or sticky bit).
    const auto executable = executableBits(reader.archive(), reader.directoryFooter());
    std::vector<fs::path> items;
    if (!fs::exists(fs::symlink_status(extractTo))) {
        fs::create_directory(extractTo);
    }
    while (reader.LastError() == 0) {
        const std::optional<fs::path> item = CreateRelativePath(extractTo, reader.CurrentName());
        if (!item) {
            throw ZipException(kIllegalFileName);
        }
        // A name that cleans to nothing stands for extractTo itself, which the caller chose.
        if (*item == extractTo || isRealFolder(*item)) {
            reader.MoveNext(nullptr);
        } else {
            const auto bits = executable.find(reader.currentHeaderOffset());
            FileSink output(*item, overwrite, 0666 | (bits == executable.end() ? 0 : bits->second));
            reader.MoveNext(&output);
            output.close();
        }
        items.push_back(*item);
    }
    if (reader.LastError() != kNoMoreEntries) {
        throw ZipException(reader.LastError());
    }
    reader.Close();
    return items;
}

}  // namespace plugwell::PKZip

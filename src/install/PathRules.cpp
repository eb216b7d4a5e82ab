/*
 * Holds the path checks that keep an install's names and sources inside their folders: plain names
 * for extension folders, the name a package installs under, and descriptor sources resolved
 * against a package. sourceInPackage chooses the base folder from the source's leading slash and
 * hands over to sourceInside. sourceInside refuses absolute paths, ".." components and empty names
 * by looking at the text alone. For items on disk it then resolves links on both sides and
 * compares the results with isStrictlyInside. Refusals raise a Failure with the cause
 * OutsideConfinement, except a package name left empty, which is BadPackage.
 */
#include "install/PathRules.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Failure.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

// Built by appending: GCC 12 warns falsely about "literal" + string.
std::string quoted(const fs::path& path) {
    std::string text(1, '"');
    text += path.string();
    text += '"';
    return text;
}

bool existsHere(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link still counts as present; a status
    // that cannot be read counts as absent.
    return fs::exists(fs::symlink_status(path, error));
}

namespace {

// The path without the empty last component that a trailing separator leaves.
fs::path withoutTrailingSeparator(const fs::path& path) {
    // For "a/b/" the last component is empty, so the parent "a/b" is returned; "a/b" comes back
    // unchanged.
    return path.has_filename() ? path : path.parent_path();
}

bool isStrictlyInside(const fs::path& item, const fs::path& folder) {
    const fs::path inner = withoutTrailingSeparator(item.lexically_normal());
    const fs::path outer = withoutTrailingSeparator(folder.lexically_normal());
    // A component-wise prefix test. With the folder "/p" and the item "/p/x", the mismatch reaches
    // the folder's end while the item still has "x", so the result is true. The folder itself
    // gives false, and so does "/px", because "px" differs from "p".
    const auto [itOuter, itInner] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return itOuter == outer.end() && itInner != inner.end();
}

}  // namespace

bool isPlainName(std::string_view name) {
    // Names such as "..." or " a" pass; only an empty name, ".", "..", a "/" or a NUL byte fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void requirePlainName(const std::string& name, std::string_view what) {
    if (!isPlainName(name)) {
        throw Failure(Cause::OutsideConfinement,
                      "The " + std::string(what) + " \"" + name +
                          "\" is not a plain folder name, so it cannot name an extension folder.");
    }
}

// An identifier wins over the file name. "Panel.ZXP" gives "Panel", while a file named just ".zxp"
// leaves nothing and is refused as BadPackage.
std::string packageName(const fs::path& package, const std::string& identifier) {
    if (!identifier.empty()) {
        requirePlainName(identifier, "extension identifier");
        return identifier;
    }
    std::string name = package.filename().string();
    if (endsWithIgnoringCase(name, ".zxp")) {
        name.resize(name.size() - 4);
    }
    if (name.empty()) {
        throw Failure(Cause::BadPackage,
                      "The package \"" + package.string() + "\" has no name to install it under.");
    }
    requirePlainName(name, "package name");
    return name;
}

fs::path sourceInPackage(const fs::path& descriptorFolder, const fs::path& packageRoot,
                         const std::string& source, bool onDisk) {
    // A source without a leading "/", the empty one included, is taken from the descriptor's
    // folder. The result is checked again relative to the package root, so it must also lie inside
    // the root.
    if (source.empty() || source.front() != '/') {
        const fs::path item = sourceInside(descriptorFolder, source, onDisk);
        // The descriptor's folder lies in the package; what is found from it must too.
        return sourceInside(packageRoot, item.lexically_relative(packageRoot).generic_string(), onDisk);
    }
    // All leading slashes are dropped: "//MXI/a" gives "MXI/a", and "/" alone gives an empty path,
    // which sourceInside refuses as naming nothing.
    const std::size_t start = source.find_first_not_of('/');
    const std::string relative = start == std::string::npos ? std::string() : source.substr(start);
    try {
        return sourceInside(packageRoot, relative, onDisk);
    } catch (const std::runtime_error&) {
        throw Failure(Cause::OutsideConfinement,
                      "The install source \"" + source + "\" does not name an item inside the package.");
    }
}

fs::path sourceInside(const fs::path& folder, const std::string& source, bool onDisk) {
    const fs::path relative(source);
    if (relative.is_absolute()) {
        throw Failure(Cause::OutsideConfinement, "The install source \"" + source +
                                                     "\" is an absolute path; sources must lie "
                                                     "inside the package.");
    }
    // Checked on the path as given, before normalising, so "a/../b" is refused even though it
    // would stay inside.
    if (std::find(relative.begin(), relative.end(), fs::path("..")) != relative.end()) {
        throw Failure(Cause::OutsideConfinement,
                      "The install source \"" + source + "\" leads out of the package with \"..\".");
    }
    const fs::path normal = withoutTrailingSeparator(relative.lexically_normal());
    // Sources such as "." or "./" normalise to "." and would name the folder itself.
    if (normal.empty() || normal == ".") {
        throw Failure(Cause::OutsideConfinement,
                      "The install source \"" + source + "\" names no file inside the package.");
    }
    fs::path item = folder / normal;
    if (!onDisk) {
        return item;
    }
    // Links are resolved on the way: one that points out of the package would have the privileged
    // copy read files the package does not hold.
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and leaves the rest
    // lexical, so an item not yet present can still be checked. A failure on either side is
    // treated as leading out.
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    const fs::path resolvedItem = error ? fs::path() : fs::weakly_canonical(item, error);
    if (error || !isStrictlyInside(resolvedItem, resolvedFolder)) {
        throw Failure(Cause::OutsideConfinement,
                      "The install source \"" + source + "\" leads out of the package through a link.");
    }
    return item;
}

}  // namespace plugwell

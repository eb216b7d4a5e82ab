#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plugwell {

// The path in double quotes, as messages show it.
std::string quoted(const std::filesystem::path& path);
// Whether anything (a link included, never followed) stands at the path.
bool existsHere(const std::filesystem::path& path);

// The rules that keep an install inside its folders. Each throws std::runtime_error with a
// message naming the offending text; nothing has run when they throw.

// A name that becomes one folder: not empty, no "/", not "." or "..".
bool isPlainName(std::string_view name);
void requirePlainName(const std::string& name, std::string_view what);

// The folder an extension is extracted and installed under: the identifier when there is one,
// otherwise the package's file name without its ".zxp" ending (in any case).
std::string packageName(const std::filesystem::path& package, const std::string& identifier);

// A descriptor's "source" as a path inside `folder`: relative, no ".." component, naming
// something below the folder, and not reached through a link that leads out of it.
// Returned without a trailing separator.
// `onDisk` false: the folder is a package read in place, which holds no links.
std::filesystem::path sourceInside(const std::filesystem::path& folder, const std::string& source,
                                   bool onDisk = true);

// A descriptor's "source" as an item of the extracted package: a source written with a leading
// "/" ("/MXI/Panel.zxp") is a path from the package's root, any other one a path from the
// descriptor's folder. Either way it must name something inside `packageRoot` (no "..", no link
// leading out); throws std::runtime_error naming the source otherwise.
std::filesystem::path sourceInPackage(const std::filesystem::path& descriptorFolder,
                                      const std::filesystem::path& packageRoot, const std::string& source,
                                      bool onDisk = true);

}  // namespace plugwell

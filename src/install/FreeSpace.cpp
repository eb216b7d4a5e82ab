#include "install/FreeSpace.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Failure.h"
#include "zip/DeclaredSize.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

std::string inMegabytes(std::uint64_t bytes) {
    const std::uint64_t megabytes = (bytes + 999'999) / 1'000'000;
    return std::to_string(megabytes) + " MB";
}

}  // namespace

void requireRoomFor(const fs::path& package, const fs::path& extraction) {
    requireRoomFor(package.filename().string(), PKZip::declaredSize(package), extraction.parent_path());
}

void requireRoomFor(const std::string& name, std::uint64_t needed, const fs::path& folder) {
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    if (!error && needed > space.available) {
        throw Failure(Cause::NoSpace, "\"" + name + "\" needs " + inMegabytes(needed) +
                                          " to unpack, but only " + inMegabytes(space.available) +
                                          " are free in \"" + folder.string() +
                                          "\". Free some space and try again.");
    }
}

}  // namespace plugwell

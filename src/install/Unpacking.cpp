#include "install/Unpacking.h"

#include <algorithm>

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "zip/ReadZip.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// `path` moved from under `from` to under `to`; any other path as it is.
fs::path rebased(const fs::path& path, const fs::path& from, const fs::path& to) {
    const fs::path relative = path.lexically_relative(from);
    if (relative.empty() || *relative.begin() == "..") {
        return path;
    }
    return relative == "." ? to : to / relative;
}

}  // namespace

void unpackPlan(InstallPlan& plan, const TemporaryFolder& workspace) {
    const fs::path from = plan.workspace;
    const fs::path& to = workspace.path();
    const auto move = [&](fs::path& path) { path = rebased(path, from, to); };
    for (PlannedExtension& extension : plan.extensions) {
        move(extension.source);
    }
    for (Placement& placement : plan.placements) {
        move(placement.source);
    }
    for (DescriptorApproval& approval : plan.approvals) {
        move(approval.descriptor);
    }
    plan.workspace = to;
    const std::string changed = plan.package.filename().string() +
                                " changed after it was checked, so nothing was installed; check it again.";
    for (PlannedExtraction& extraction : plan.extractions) {
        move(extraction.source);
        move(extraction.folder);
        if (extraction.unpacked) {
            continue;  // by the very walk the check read
        }
        if (extraction.state) {
            // The very file the check read, unchanged since: its data is what was judged.
            std::error_code error;
            const std::optional<FileInfo> now = statusOf(extraction.source, error);
            const FileInfo& then = *extraction.state;
            if (!now || now->identity != then.identity || now->size != then.size ||
                now->modified != then.modified || now->changed != then.changed) {
                throw Failure(Cause::NotFound, changed);
            }
        }
        fs::create_directories(extraction.folder.parent_path());
        const auto& items = extraction.contents->items();
        // Hashed where the check hashed: for a signature to verify.
        const bool hashed =
            std::any_of(items.begin(), items.end(), [](const auto& i) { return i.second.digested; });
        const std::size_t before = plan.digests->size();
        PKZip::readZip(extraction.source, extraction.folder, true, true, nullptr,
                       hashed ? plan.digests.get() : nullptr);
        std::size_t files = 0;
        for (const auto& [path, item] : items) {
            if (item.folder) {
                continue;
            }
            ++files;
            std::error_code error;
            const std::optional<FileInfo> info = linkStatusOf(extraction.folder / path, error);
            if (!info || !info->isFile() || info->size != item.size) {
                throw Failure(Cause::NotFound, changed);
            }
            if (!item.digested) {
                continue;
            }
            // Extraction records no digest for a file it wrote nothing to.
            const PKZip::Sha256Digest* digest = plan.digests->find(*info);
            const PKZip::Sha256Digest empty = PKZip::sha256({});
            if (digest == nullptr && info->size == 0) {
                digest = &empty;
            }
            if (digest == nullptr || *digest != item.digest) {
                throw Failure(Cause::NotFound, changed);
            }
        }
        if (plan.digests->size() - before > files) {
            throw Failure(Cause::NotFound, changed);
        }
        extraction.unpacked = true;  // so that a second call reads it no more
    }
}

}  // namespace plugwell

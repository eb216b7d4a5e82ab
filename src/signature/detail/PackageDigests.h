#pragma once

#include <future>
#include <string>
#include <vector>

#include "signature/PackageFolder.h"
#include "signature/detail/PreparedSignature.h"
#include "zip/ArchiveTree.h"
#include "zip/ExtractedDigests.h"

namespace plugwell::signature {

// What the folder's files say against an examined signature.
struct FileCheck {
    std::vector<std::string> mismatched;  // covered files that differ or are missing; sorted, each once
    std::vector<std::string> unlisted;    // files present but not covered; sorted
    std::string failure;                  // why the files cannot be checked; then the lists do not count
    std::vector<std::string> unread;      // Finder litter present and not covered, in listing order
    bool opened = false;                  // every other file present was opened and read
};

// Compares every file `prepared` covers with the digest it must have, hashing on both cores, and
// lists the files it does not cover (the signature file and Finder litter aside). `listing` is the
// folder's files, listed ahead, each with its status when `known` (may be null) holds digests taken
// while the files were extracted.
FileCheck checkFiles(const PackageFolder& folder, const PKZip::ExtractedDigests* known,
                     const PreparedSignature& prepared,
                     std::future<std::vector<PackageFolder::Item>>& listing);

// The same for a package read in place: the SHA-256 digests the walk took; data read again only
// for another digest algorithm.
FileCheck checkFiles(const PKZip::ArchiveTree& tree, const PreparedSignature& prepared);

}  // namespace plugwell::signature

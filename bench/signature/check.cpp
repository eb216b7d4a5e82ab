#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>

#include "signature/VerifySignature.h"
#include "zip/ReadZip.h"

// Usage:
//   signature_check_bench extract PACKAGE FOLDER   unpack only, as a check does before judging
//   signature_check_bench check PACKAGE FOLDER     as a check does: unpack taking digests while the
//                                                  signature file is examined on another core, then
//                                                  verify the signature
//   signature_check_bench reread PACKAGE FOLDER    unpack, then verify reading every file again
//   signature_check_bench verify FOLDER            verify an unpacked folder (what a list does)
// FOLDER must not exist yet. Prints the status; exits 0 when the signature is valid.
int main(int argc, char** argv) {
    using namespace plugwell;
    const bool folderOnly = argc == 3 && std::strcmp(argv[1], "verify") == 0;
    if (!folderOnly && argc != 4) {
        std::fprintf(stderr,
                     "usage: signature_check_bench extract|check|reread PACKAGE FOLDER\n"
                     "       signature_check_bench verify FOLDER\n");
        return 2;
    }
    try {
        const std::string mode = argv[1];
        SignatureReport report;
        if (folderOnly) {
            report = verifySignature(argv[2]);
        } else if (mode == "extract") {
            PKZip::readZip(argv[2], argv[3], false, true);
            return 0;
        } else if (mode == "check") {
            const std::filesystem::path package = argv[2];
            auto ahead = std::async(std::launch::async, [package] { return prepareSignatureOf(package); });
            PKZip::ExtractedDigests digests;
            PKZip::readZip(argv[2], argv[3], false, true, nullptr, &digests);
            report = verifySignature(argv[3], &digests, ahead.get().get());
        } else if (mode == "digest") {
            PKZip::ExtractedDigests digests;
            PKZip::readZip(argv[2], argv[3], false, true, nullptr, &digests);
            return 0;
        } else if (mode == "reread") {
            PKZip::readZip(argv[2], argv[3], false, true);
            report = verifySignature(argv[3]);
        } else {
            std::fprintf(stderr, "signature_check_bench: unknown mode %s\n", argv[1]);
            return 2;
        }
        std::printf("%s %s\n", signatureStatusName(report.status).data(), report.reason.c_str());
        return report.status == SignatureStatus::Valid ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "signature_check_bench: %s\n", error.what());
        return 1;
    }
}

// libFuzzer over the signature verifier. Once per process every signed package found is extracted
// into a folder of its own and verified as published; that verdict (valid or expired) and its
// certificate are the package's genuine ones. Each input is then written as the folder's
// META-INF/signatures.xml, in the package whose signature value it carries (else the first).
// What must hold, whatever the input:
// - no crash, no hang, nothing thrown;
// - examined ahead (prepareSignature) or in place, the verdict is the same;
// - a verdict that says the signature verified (valid or expired) names no changed or unlisted
//   file and describes the package's genuine certificate, with its genuine time-stamp or none: only
//   the key's owner can make a signature that verifies, so any other certificate (a re-dated copy)
//   means the certificate itself was not checked;
// - with a file present that the published signature does not cover, the verdict is neither valid
//   nor expired, and a tampered one names that file (as unlisted, or as changed when the input
//   lists it).
// Packages come from the folders PLUGWELL_FUZZ_PACKAGES lists (':'-separated), else from the
// real-world packages beside the checkout.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../support/FuzzSupport.h"
#include "platform/TemporaryFolder.h"
#include "signature/VerifySignature.h"
#include "zip/ExtractedDigests.h"
#include "zip/ReadZip.h"

namespace {
namespace fs = std::filesystem;
using namespace plugwell;
using fuzz::finding;

constexpr const char* kCanary = "not-covered.txt";

struct Package {
    std::string name;
    fs::path folder;
    SignatureReport genuine;
    std::string valueStart;  // the first characters of its signature value, as published
};

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string signatureValueStart(const std::string& xml) {
    const std::size_t element = xml.find("SignatureValue");
    const std::size_t open = element == std::string::npos ? element : xml.find('>', element);
    std::string start;
    for (std::size_t i = open == std::string::npos ? xml.size() : open + 1;
         i < xml.size() && start.size() < 24; ++i) {
        const auto c = static_cast<unsigned char>(xml[i]);
        if (std::isalnum(c) || c == '+' || c == '/') {
            start += xml[i];
        } else if (!std::isspace(c) || !start.empty()) {
            break;
        }
    }
    return start.size() == 24 ? start : std::string();
}

std::vector<fs::path> packageFolders() {
    std::vector<fs::path> folders;
    if (const char* list = std::getenv("PLUGWELL_FUZZ_PACKAGES"); list != nullptr && *list != '\0') {
        std::string_view rest = list;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            folders.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    } else {
        folders.emplace_back(fs::path(PLUGWELL_REALWORLD) / "zxp");
    }
    return folders;
}

struct Packages {
    Packages() : root(fs::temp_directory_path()) {
        std::vector<fs::path> files;
        for (const fs::path& folder : packageFolders()) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (entry.path().extension() == ".zxp") {
                    files.push_back(entry.path());
                }
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            Package package{file.filename().string(), root.newFolder(), {}, {}};
            PKZip::readZip(file, package.folder, true, true, nullptr, &digests);
            const fs::path signature = package.folder / kSignatureFile;
            if (!fs::exists(signature)) {
                continue;
            }
            package.valueStart = signatureValueStart(readBytes(signature));
            package.genuine = verifySignature(package.folder, &digests);
            if (package.genuine.status != SignatureStatus::Valid &&
                package.genuine.status != SignatureStatus::Expired) {
                std::fprintf(stderr, "left out %s: its own signature reads as %s (%s)\n",
                             package.name.c_str(),
                             std::string(signatureStatusName(package.genuine.status)).c_str(),
                             package.genuine.reason.c_str());
                continue;
            }
            packages.push_back(std::move(package));
        }
        if (packages.empty()) {
            std::fprintf(stderr, "no signed package found; set PLUGWELL_FUZZ_PACKAGES\n");
            std::abort();
        }
        std::fprintf(stderr, "%zu signed packages\n", packages.size());
    }

    const Package& packageFor(std::string_view input) const {
        for (const Package& package : packages) {
            if (!package.valueStart.empty() && input.find(package.valueStart) != std::string_view::npos) {
                return package;
            }
        }
        return packages.front();
    }

    TemporaryFolder root;
    PKZip::ExtractedDigests digests;
    std::vector<Package> packages;
};

bool sameReport(const SignatureReport& a, const SignatureReport& b) {
    return a.status == b.status && a.signer == b.signer && a.issuer == b.issuer &&
           a.selfSigned == b.selfSigned && a.notBefore == b.notBefore && a.notAfter == b.notAfter &&
           a.keyDigest == b.keyDigest && a.timestamp == b.timestamp && a.mismatched == b.mismatched &&
           a.unlisted == b.unlisted && a.reason == b.reason;
}

bool verified(const SignatureReport& report) {
    return report.status == SignatureStatus::Valid || report.status == SignatureStatus::Expired;
}

// What a report says of the certificate, in words.
std::string certificateOf(const SignatureReport& report) {
    return "'" + report.signer + "' issued by '" + report.issuer + "'" +
           (report.selfSigned ? " (self-signed)" : "") + " from " + report.notBefore + " to " +
           report.notAfter + ", key " + report.keyDigest;
}

void checkVerified(const SignatureReport& report, const Package& package) {
    if (!verified(report)) {
        return;
    }
    const SignatureReport& genuine = package.genuine;
    const std::string says = std::string(signatureStatusName(report.status)) + " for " + package.name;
    if (!report.mismatched.empty() || !report.unlisted.empty()) {
        finding(says + " while it names changed or unlisted files");
    }
    if (certificateOf(report) != certificateOf(genuine)) {
        finding(says + " with a certificate that is not the one it was signed with: " +
                certificateOf(report) + "; signed with " + certificateOf(genuine));
    }
    if (!report.timestamp.empty() && report.timestamp != genuine.timestamp) {
        finding(says + " with a time-stamp of " + report.timestamp + ", not " + genuine.timestamp);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Packages packages;
    const std::string_view input = fuzz::asText(data, size);
    const Package& package = packages.packageFor(input);
    fuzz::writeBytes(package.folder / kSignatureFile, input);

    const SignatureReport report = verifySignature(package.folder, &packages.digests);
    checkVerified(report, package);
    const std::shared_ptr<const PreparedSignature> prepared = prepareSignature(std::string(input));
    if (!sameReport(report, verifySignature(package.folder, &packages.digests, prepared.get()))) {
        finding("the signature examined ahead gives another verdict than the one examined in place");
    }

    const fs::path canary = package.folder / kCanary;
    fuzz::writeBytes(canary, "no signature covers this file");
    const SignatureReport uncovered = verifySignature(package.folder, &packages.digests, prepared.get());
    fs::remove(canary);
    if (verified(uncovered)) {
        finding(std::string(signatureStatusName(uncovered.status)) +
                " with a file present that nothing covers");
    }
    const auto names = [](const std::vector<std::string>& files) {
        return std::find(files.begin(), files.end(), kCanary) != files.end();
    };
    if (uncovered.status == SignatureStatus::Tampered && !names(uncovered.unlisted) &&
        !names(uncovered.mismatched)) {
        finding("tampered, but the file nothing covers is not named");
    }
    return 0;
}

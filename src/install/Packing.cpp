/*
 * Writes a folder as a zip package, signed if asked, and writes new signing certificates.
 * packFolder refuses a source that cannot be read or is not a folder, an output inside it, a
 * non-file at the output, walk problems and, unless forced, lint findings. It then writes the
 * mimetype entry, every walked file with its SHA-256 digest and, with a certificate, a signature
 * document over those digests into a PartFile. A PartFile holds the bytes under a temporary name
 * beside the output and becomes the output only through keepAs, so an error or interrupt removes
 * it. writeSigningCertificate uses the same PartFile but never replaces an existing file.
 */
#include "install/Packing.h"

#include <ctime>
#include <random>

#include "install/FolderWalk.h"
#include "install/Lint.h"
#include "platform/Directory.h"
#include "platform/Failure.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/InterruptCleanup.h"
#include "platform/SystemError.h"
#include "signature/PackageSignature.h"
#include "signature/SigningIdentity.h"
#include "signature/TimestampRequest.h"
#include "signature/VerifySignature.h"
#include "zip/ArchiveWriter.h"

namespace fs = std::filesystem;

namespace plugwell {
namespace {

constexpr const char* kMimetype = "application/vnd.adobe.air-ucf-package+zip";

// The package being written, under a temporary name beside the output; removed unless kept.
class PartFile {
public:
    PartFile(const fs::path& output, std::string what, unsigned mode) : m_what(std::move(what)) {
        std::random_device random;
        // Names such as ".pkg.zip.123456.part" are tried up to 100 times with IfExists::Fail, so
        // an existing file is never reused; staying in the output's folder keeps the final rename
        // on one filesystem.
        for (int attempt = 0; attempt < 100 && !m_file.isOpen(); ++attempt) {
            m_path = output.parent_path() /
                     ("." + output.filename().string() + "." + std::to_string(random() % 1000000) + ".part");
            m_file = File::create(m_path, File::IfExists::Fail, mode, m_error);
        }
        if (!m_file.isOpen())
            throwSystemError(m_what + " cannot be written", m_path, m_error);
        // A Ctrl-C while the package is written leaves no half of it either.
        m_interruptToken = interruptCleanup::remember(m_path);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        // The interrupt token is dropped first; then an unkept part file is closed and removed,
        // with errors ignored since a destructor cannot report them.
        interruptCleanup::forget(m_interruptToken);
        if (!m_kept) {
            std::error_code ignored;
            m_file.close(ignored);
            fs::remove(m_path, ignored);
        }
    }
    File& file() { return m_file; }
    // Makes the file whole on the disk and puts it in place of `output`; with `replace` false,
    // only where nothing is.
    void keepAs(const fs::path& output, bool replace = true) {
        std::error_code error;
        // The file is synced and closed before it moves, so the output never names a file whose
        // bytes are not yet on the disk.
        if (!m_file.sync(error) || !m_file.close(error))
            throwSystemError(m_what + " cannot be written", m_path, error);
        if (replace) {
            fs::rename(m_path, output, error);
        } else {
            // A hard link fails when the output exists, so nothing is overwritten even if a file
            // appeared after the caller's own check; the part name is then removed.
            fs::create_hard_link(m_path, output, error);
            if (!error)
                fs::remove(m_path, error);
            if (!error)
                m_kept = true;
        }
        if (error)
            throwSystemError(m_what + " cannot be put in place", output, error);
        m_kept = true;
    }

private:
    std::string m_what;
    fs::path m_path;
    File m_file;
    std::error_code m_error;
    bool m_kept = false;
    int m_interruptToken = 0;
};

// True when the non-empty components of outer begin inner: /a/b/c is within /a/b, /a/bc is not,
// and a folder is within itself.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto it = inner.begin();
    for (const fs::path& part : outer) {
        if (part.empty())
            continue;
        if (it == inner.end() || *it != part)
            return false;
        ++it;
    }
    return true;
}

// Each line is put on its own indented line after the message's colon: {"x", "y"} gives "\n  x\n
// y".
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "\n  " + line;
    return out;
}

}  // namespace

PackReport packFolder(const PackRequest& request) {
    std::error_code error;
    const std::optional<FileInfo> folderInfo = statusOf(request.folder, error);
    if (!folderInfo)
        throwSystemError("The folder cannot be packed", request.folder, error);
    if (!folderInfo->isFolder())
        throw Failure(Cause::NotFound, "\"" + request.folder.string() + "\" is not a folder");

    // The output's folder, as the disk has it, must lie outside the folder packed: a package
    // inside would pack itself.
    const fs::path outputFolder =
        request.output.parent_path().empty() ? fs::path(".") : request.output.parent_path();
    // Both sides are resolved as the disk has them, so links or ".." cannot hide that the output's
    // folder lies inside the packed folder.
    const std::optional<fs::path> physicalOutput = physicalPathOf(outputFolder, error);
    if (!physicalOutput)
        throwSystemError("The package cannot be written into", outputFolder, error);
    const std::optional<fs::path> physicalFolder = physicalPathOf(request.folder, error);
    if (!physicalFolder)
        throwSystemError("The folder cannot be packed", request.folder, error);
    if (isWithin(*physicalOutput, *physicalFolder))
        throw Failure(Cause::Refused, "The package \"" + request.output.string() +
                                          "\" would lie inside the folder it packs; write it elsewhere");
    // An existing folder or other non-file at the output refuses the pack before anything is
    // written.
    if (const std::optional<FileInfo> existing = linkStatusOf(request.output, error);
        existing && !existing->isFile())
        throw Failure(Cause::Refused, "\"" + request.output.string() + "\" exists and is not a file");

    const FolderWalk walked = walkFolder(request.folder);
    std::vector<std::string> problems;
    // Every walk problem is gathered first, so one refusal lists them all with their fixes.
    for (const WalkProblem& problem : walked.problems)
        problems.push_back(problem.message + ". " + problem.fix);
    if (!problems.empty())
        throw Failure(Cause::Refused, "The folder cannot be packed:" + joined(problems));

    PackReport report;
    const LintReport lint = lintFolder(request.folder);
    if (!lint.findings.empty()) {
        std::vector<std::string> found;
        for (const LintFinding& finding : lint.findings)
            found.push_back(finding.file + ": " + finding.message + " " + finding.fix);
        // Without force, the findings refuse the pack; with it, each becomes a "packed despite"
        // warning in the report.
        if (!request.force)
            throw Failure(Cause::Refused,
                          "lint finds the folder broken (--force packs it anyway):" + joined(found));
        for (const std::string& line : found)
            report.warnings.push_back("packed despite: " + line);
    }

    std::optional<SigningIdentity> identity;
    if (request.certificate) {
        identity = SigningIdentity::load(*request.certificate, request.password);
        const std::time_t now = std::time(nullptr);
        // An expired certificate still signs; the warning's wording depends on whether a
        // time-stamp was asked for.
        if (identity->expiredAt(now))
            report.warnings.push_back("the certificate expired on " + identity->notAfter() +
                                      (request.timestampUrl.empty()
                                           ? ": hosts will refuse the package, as it carries no time-stamp"
                                           : ": a time-stamp cannot vouch for a signature made after that"));
        else if (identity->notYetValidAt(now))
            report.warnings.push_back("the certificate is not valid yet");
        if (request.rsaSha256)
            report.warnings.push_back(
                "signed with RSA-SHA256: every real signed package uses RSA-SHA1, and "
                "hosts may refuse another method");
        report.signedBy = true;
        report.signer = identity->signer();
    }

    const Directory source = Directory::open(request.folder, AtLink::Follow, error);
    if (error)
        throwSystemError("The folder cannot be opened", request.folder, error);
    // The part file is created only after every refusal, so a refused pack leaves none behind.
    PartFile part(request.output, "The package", 0644);
    PKZip::ArchiveWriter zip(part.file(), request.output.string());
    std::vector<SignedFile> covered;
    const std::string mimetype = kMimetype;
    // The mimetype entry goes first and is stored, not deflated; it is covered by its SHA-256
    // digest like any file.
    zip.addStored("mimetype", {reinterpret_cast<const std::uint8_t*>(mimetype.data()), mimetype.size()});
    covered.push_back({"mimetype", PKZip::sha256({reinterpret_cast<const std::uint8_t*>(mimetype.data()),
                                                  mimetype.size()})});
    bool hasMetaInf = false;
    for (const WalkedItem& item : walked.items) {
        // A mimetype file in the folder is skipped, so the package holds just the one entry
        // written above.
        if (item.path == "mimetype")
            continue;  // the package's own is written above
        if (item.path == kSignatureFile)
            throw Failure(Cause::Refused, std::string("The folder holds a signature of its own, ") +
                                              kSignatureFile + "; remove it: the package gets a new one");
        if (item.folder) {
            // Folder entries are not covered by the signature; META-INF/ is remembered so the
            // signed package holds that folder entry only once.
            hasMetaInf |= item.path == "META-INF/";
            zip.addFolder(item.path);
            continue;
        }
        File input = source.openFile(item.path, error);
        if (error)
            throwSystemError("The file cannot be read", request.folder / item.path, error);
        input.adviseSequential();
        const PKZip::Sha256Digest digest =
            zip.addDeflated(item.path, item.size, item.permissions, [&](std::span<std::uint8_t> buffer) {
                const std::size_t got = input.read(buffer, error);
                if (error)
                    throwSystemError("The file cannot be read", request.folder / item.path, error);
                return got;
            });
        covered.push_back({item.path, digest});
        ++report.files;
    }
    if (identity) {
        TimestampSource timestamp;
        if (!request.timestampUrl.empty()) {
            // The callback captures report by reference, so an untrusted authority adds its
            // warning while the signature is made.
            timestamp = [&](const std::string& stamped) {
                TimestampAnswer answer = requestTimestamp(request.timestampUrl, stamped);
                if (!answer.trusted)
                    report.warnings.push_back(
                        "the time-stamp authority " + request.timestampUrl +
                        " reaches no root this machine trusts: hosts may not count its time");
                return answer.response;
            };
        }
        const std::string document = packageSignature(
            covered, *identity, request.rsaSha256 ? SignatureMethod::RsaSha256 : SignatureMethod::RsaSha1,
            timestamp);
        // Set from whether a time-stamp source was given, not from what the authority answered.
        report.timestamped = static_cast<bool>(timestamp);
        // Only a warning, so the package is still written; shifting by 20 divides by 1,048,576 to
        // show the limit in whole MiB.
        if (document.size() > kSignatureFileLimit)
            report.warnings.push_back("the signature file lists so many files that it exceeds " +
                                      std::to_string(kSignatureFileLimit >> 20) +
                                      " MiB, more than Plugwell's own check reads");
        if (!hasMetaInf)
            zip.addFolder("META-INF/");
        zip.addDeflated(kSignatureFile, document.size(), 0644,
                        [&, at = std::size_t{0}](std::span<std::uint8_t> buffer) mutable {
                            const std::size_t count = std::min(buffer.size(), document.size() - at);
                            std::copy_n(document.data() + at, count, buffer.data());
                            at += count;
                            return count;
                        });
    }
    zip.finish();
    // Read before keepAs closes the file; a size that cannot be read falls back to a default
    // FileInfo's.
    report.bytes = part.file().info(error).value_or(FileInfo{}).size;
    part.keepAs(request.output);
    return report;
}

MadeCertificate writeSigningCertificate(const CertificateRequest& request, const std::string& password,
                                        const fs::path& output) {
    std::error_code error;
    // Anything already at the output refuses the write before a key is made.
    if (linkStatusOf(output, error))
        throw Failure(Cause::Refused,
                      "\"" + output.string() + "\" exists already; a key file is never overwritten");
    const std::vector<unsigned char> bytes = makeSigningCertificate(request, password);
    // Mode 0600 keeps the key file readable by its owner alone.
    PartFile part(output, "The certificate file", 0600);
    if (!part.file().write(bytes, error))
        throwSystemError("The certificate file cannot be written", output, error);
    // Without replace, a file that appeared at the output since the check above also makes this
    // fail rather than be overwritten.
    part.keepAs(output, false);
    // Loaded back with the password, so the signer, expiry and key size reported are read from the
    // written file itself.
    const SigningIdentity made = SigningIdentity::load(output, password);
    return {made.signer(), made.notAfter(), made.keyBits()};
}

}  // namespace plugwell

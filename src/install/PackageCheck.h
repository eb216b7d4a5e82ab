#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/Compatibility.h"
#include "install/InstallPlan.h"
#include "install/LoadDiagnosis.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"
#include "signature/SignatureReport.h"

namespace plugwell {

// What the user is told to do with a package: go ahead, decide, or leave it.
enum class Verdict { Install, Ask, Refuse };
std::string_view verdictName(Verdict verdict);

// One extension the plan installs, judged against this machine.
struct CheckedExtension {
    PlannedExtension planned;
    VersionChange change = VersionChange::New;
    std::vector<AdobeApp> compatibleHosts;  // installed hosts it fits (code and range), in discovery order
    // Whether each installed host it names would load it once installed, by the load model: the CEP
    // version, the signature and debug mode, the copy in the other scope.
    LoadVerdict loads;
};

// What installing a package would do here, and whether to. The rules:
// - refuse: the install would refuse the package (not an extension, a path that would leave its
//   folder, a manifest that cannot be read...), or a signature is tampered with or invalid;
// - ask: a downgrade, no installed host that fits, an expired certificate, a vendor's bundle id,
//   a folder that holds another extension, an installed copy with a valid signature replaced by
//   an unsigned one or by one another key signed;
// - install: anything else (a reinstall, an unsigned package, skipped entries are told, not asked).
struct PackageCheck {
    std::filesystem::path package;
    std::vector<CheckedExtension> extensions;
    std::vector<Placement> placements;
    std::vector<SkippedEntry> skipped;
    std::optional<SignatureReport> signature;  // of the package itself; none when it cannot be read
    std::vector<Warning> warnings;             // stable codes; refusals come first
    Verdict verdict = Verdict::Install;
    // The plan judged, whose sources are in the check's workspace: installing the check carries
    // it out without extracting again. Empty when refused before a plan was made.
    InstallPlan plan;
    // The extraction was cancelled: the verdict is refuse and the workspace was emptied.
    bool cancelled = false;
    // Why planning stopped, when it did: the verdict is refuse and there is no plan.
    std::optional<Failure> refusal;

    // The messages of the warnings that decide a refusal or a question.
    std::vector<std::string> reasons() const;
};

// Judges a plan. `hosts` are the installed hosts; the signatures are verified in the plan's
// workspace folders, which must still exist.
// "<package> holds a path longer than this system allows ...": the plain words for a package
// that cannot be unpacked because of its names.
std::string tooLongFor(const std::filesystem::path& package);

PackageCheck judgePlan(const InstallPlan& plan, const std::vector<AdobeApp>& hosts);
// The same, judging whether hosts will load what it installs against `machine` (the debug-mode
// switches and the copies already installed in either scope).
PackageCheck judgePlan(const InstallPlan& plan, const LoadMachine& machine);

// Plans the package, read in place with its sources in `workspace` (nothing is written there),
// and judges it. A package the install would refuse comes back
// with the verdict refuse, the failure as `refusal` and its message as a warning; an archive that
// cannot be read at all, a file system that fails and a fault of ours throw (a Failure: ArchiveError
// with the reader's code, or the cause). `progress` (may be null) watches the extraction; when it is
// cancelled the result is `cancelled`, with the verdict refuse and the warning "cancelled".
// With `unpack`, the package is unpacked into `workspace` (which must exist) by the walk that reads it.
PackageCheck checkPackage(const WellKnownFolders& folders, const std::filesystem::path& package, Scope scope,
                          const std::filesystem::path& workspace, ExtractionProgress* progress = nullptr,
                          bool unpack = false);
PackageCheck checkPackage(const WellKnownFolders& folders, const std::filesystem::path& package, Scope scope,
                          TemporaryFolder& workspace, ExtractionProgress* progress = nullptr);

}  // namespace plugwell

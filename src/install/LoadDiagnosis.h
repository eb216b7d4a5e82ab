#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/LoadModel.h"
#include "platform/PlayerDebugMode.h"
#include "platform/WellKnownFolders.h"
#include "signature/SignatureReport.h"

namespace plugwell {

// What the load model needs to know of this machine besides one extension: the hosts, where debug
// mode is on, and every installed copy (vendor-owned ones too) for the copies one bundle id has.
struct LoadMachine {
    std::vector<AdobeApp> hosts;
    std::vector<DebugModeState> debugMode;
    std::vector<AdobeExtension> installed;
    // Where the install records are; without them no copy is judged against its record.
    std::optional<WellKnownFolders> folders{};
};

// Whether an installed folder loads, why not, and how to fix it.
struct Diagnosis {
    std::filesystem::path path;
    ExtensionScope scope = ExtensionScope::System;
    std::optional<AdobeExtension> extension;   // none for a folder that holds no readable extension
    std::optional<SignatureReport> signature;  // of the extension, when there is one
    LoadVerdict verdict;
};

// The debug-mode switches as hosts read them: preferences that cannot be read count as off, so
// they never stop a check or a diagnosis.
std::vector<DebugModeState> debugModeOrOff(const WellKnownFolders& folders);

// The model's inputs from the verifier's report and the debug-mode switches; `otherCopy` is the
// same bundle id in the other scope.
LoadInputs loadInputs(const SignatureReport& signature, const std::vector<DebugModeState>& debugMode,
                      const AdobeExtension* otherCopy);

// The copy of `extension`'s bundle id in the other scope among `installed`, if any.
const AdobeExtension* otherScopeCopy(const AdobeExtension& extension,
                                     const std::vector<AdobeExtension>& installed);

// The verdict for an installed copy whose signature is `signature`.
LoadVerdict judgeInstalled(const AdobeExtension& extension, const SignatureReport& signature,
                           const LoadMachine& machine);

// Every folder of both extensions folders (or those whose bundle id or folder name is `idOrFolder`,
// when not empty), judged; `vendor` as in the listing. Signatures are verified on both cores.
std::vector<Diagnosis> diagnoseFolders(const WellKnownFolders& folders, const LoadMachine& machine,
                                       const std::string& idOrFolder, VendorExtensions vendor);

}  // namespace plugwell

/*
 * Diagnoses whether installed extensions would load. Each extension folder found is
 * signature-checked and passed with the machine's state to judgeLoad, while a folder holding no
 * readable extension is judged from its fault alone. loadInputs turns a signature report, the
 * debug-mode states and any copy in the other scope into LoadInputs. judgeInstalled adds files
 * that cannot be read and, when an install record exists, files that differ from it.
 * diagnoseFolders runs the per-folder work on two cores and keeps results in the order the folders
 * were found.
 */
#include "install/LoadDiagnosis.h"

#include "catalogue/ExtensionFolders.h"
#include "install/InstallRecord.h"
#include "install/PathRules.h"
#include "install/RecordCheck.h"
#include "platform/BothCores.h"
#include "signature/VerifySignature.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

LoadSignature loadSignature(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Valid:
            return LoadSignature::Valid;
        case SignatureStatus::Unsigned:
            return LoadSignature::Unsigned;
        case SignatureStatus::Tampered:
            return LoadSignature::Tampered;
        case SignatureStatus::Invalid:
            return LoadSignature::Invalid;
        case SignatureStatus::Expired:
            return LoadSignature::Expired;
    }
    // Reached only for a value outside the listed statuses, which is then treated as Invalid.
    return LoadSignature::Invalid;
}

// As Engine::signatureOf: a folder that cannot be read is `invalid`, a fault of ours is thrown.
SignatureReport verifiedFolder(const fs::path& folder) {
    try {
        return verifySignature(folder);
    } catch (const Failure& failure) {
        // Only Internal faults escape; any other failure to read the folder becomes an Invalid
        // report, whose reason prefers the failure's details over its message.
        if (failure.cause() == Cause::Internal) {
            throw;
        }
        SignatureReport unreadable;
        unreadable.status = SignatureStatus::Invalid;
        unreadable.reason = failure.details().empty() ? failure.message() : failure.details();
        return unreadable;
    }
}

}  // namespace

// A debug-mode setting that cannot be read gives an empty list, as though no version had debug
// mode on; Internal faults still propagate.
std::vector<DebugModeState> debugModeOrOff(const WellKnownFolders& folders) {
    try {
        return PlayerDebugMode::forFolders(folders)->states();
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::Internal) {
            throw;
        }
        return {};
    }
}

LoadInputs loadInputs(const SignatureReport& signature, const std::vector<DebugModeState>& debugMode,
                      const AdobeExtension* otherCopy) {
    LoadInputs inputs;
    inputs.signature = loadSignature(signature.status);
    inputs.expiredOn = signature.notAfter;
    for (const DebugModeState& state : debugMode) {
        if (state.enabled) {
            // Only enabled states count, each by its CSXS version parsed with std::stoi, so "11"
            // gives 11.
            inputs.debugModeOn.push_back(std::stoi(state.csxs));
        }
    }
    inputs.otherCopy = otherCopy;
    return inputs;
}

const AdobeExtension* otherScopeCopy(const AdobeExtension& extension,
                                     const std::vector<AdobeExtension>& installed) {
    for (const AdobeExtension& other : installed) {
        // Returns the first installed copy with the same bundle id in another scope; the pointer
        // points into `installed`, so it stays valid only while that vector is unchanged.
        if (other.scope != extension.scope && other.bundleId == extension.bundleId) {
            return &other;
        }
    }
    return nullptr;
}

LoadVerdict judgeInstalled(const AdobeExtension& extension, const SignatureReport& signature,
                           const LoadMachine& machine) {
    LoadInputs inputs =
        loadInputs(signature, machine.debugMode, otherScopeCopy(extension, machine.installed));
    if (extension.path) {
        // A signature check that read every file leaves only what it did not read to be tried.
        inputs.unreadableFiles = signature.readEveryFile
                                     ? unreadableAmong(*extension.path, signature.unread, 5)
                                     : unreadableFiles(*extension.path, 5);
        // Without a record file there is nothing to compare, and no need to gather the host folders.
        if (machine.folders &&
            existsHere(recordFile(*machine.folders, extension.scope, extension.bundleId))) {
            // An empty optional from the comparison is taken as no modified files.
            inputs.modifiedFiles = folderDifferences(*machine.folders, extension.scope, extension.bundleId,
                                                     *extension.path, hostFoldersOf(machine.hosts))
                                       .value_or(std::vector<std::string>{});
        }
    }
    return judgeLoad(extension, machine.hosts, inputs);
}

std::vector<Diagnosis> diagnoseFolders(const WellKnownFolders& folders, const LoadMachine& machine,
                                       const std::string& idOrFolder, VendorExtensions vendor) {
    std::vector<ExtensionFolder> found = readExtensionFolders(folders, vendor);
    if (!idOrFolder.empty()) {
        // With a non-empty idOrFolder, a folder is kept when its folder name or its extension's
        // bundle id equals it.
        std::erase_if(found, [&](const ExtensionFolder& folder) {
            return folder.path.filename() != idOrFolder &&
                   (!folder.extension || folder.extension->bundleId != idOrFolder);
        });
    }
    std::vector<Diagnosis> result(found.size());
    // Each task writes only its own slot of result and errors, so the tasks share no written
    // state; an exception is stored instead of being thrown inside the worker.
    std::vector<std::exception_ptr> errors(found.size());
    const SignatureMemo memo;
    onBothCores(found.size(), [&](std::size_t i) {
        try {
            ExtensionFolder& folder = found[i];
            Diagnosis& diagnosis = result[i];
            diagnosis.path = folder.path;
            diagnosis.scope = folder.scope;
            if (!folder.extension) {
                diagnosis.verdict = judgeFolder(folder.path, folder.fault, folder.detail);
                return;
            }
            diagnosis.signature = verifiedFolder(folder.path);
            diagnosis.verdict = judgeInstalled(*folder.extension, *diagnosis.signature, machine);
            // The extension is moved into the diagnosis only after judgeInstalled has read it
            // through folder.extension.
            diagnosis.extension = std::move(folder.extension);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });
    // After every folder is done, the first stored error in folder order is rethrown and all
    // diagnoses are dropped.
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    return result;
}

}  // namespace plugwell

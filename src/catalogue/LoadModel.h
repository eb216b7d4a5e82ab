#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"

namespace plugwell {

// Why a host does not load an extension. The codes are stable: scripts read them in JSON.
enum class LoadReason {
    NoHost,            // no installed host is one the manifest names
    HostVersion,       // the host's version is outside the manifest's range for it
    CepVersion,        // the host runs an older CEP than the manifest requires, or an unknown one
    UnknownHostCode,   // the manifest names a host code CEP does not know
    Unsigned,          // no signature, and debug mode is off for the host's CEP version
    Expired,           // an expired certificate without a timestamp, debug mode off
    InvalidSignature,  // a signature that does not verify, debug mode off
    Tampered,          // files changed after signing, debug mode off
    Modified,          // files differ from the install record (told; CEP itself does not know of it)
    Shadowed,          // the copy of the same bundle id in the other scope is the one CEP picks
    HashInPath,        // '#' in the folder's path
    NestedFolder,      // the extension lies one folder too deep
    NotAnExtension,    // no manifest, or one that names no extension
    Unreadable,        // a manifest or files the user cannot read
};
// "no-host", "cep-version", ...
std::string_view loadReasonCode(LoadReason reason);

struct LoadProblem {
    LoadReason reason = LoadReason::NotAnExtension;
    std::string message;  // plain words: what is wrong and where
    std::string fix;      // plain words: what to do about it
};

// The signature as the load model needs it; the engine maps the verifier's report onto it (the
// catalogue cannot see signature/).
enum class LoadSignature { Valid, Unsigned, Tampered, Invalid, Expired };

// What the model is told beyond the manifest and the hosts.
struct LoadInputs {
    LoadSignature signature = LoadSignature::Valid;
    std::string expiredOn;                      // the certificate's end, for an expired one
    std::vector<int> debugModeOn;               // CSXS major versions whose PlayerDebugMode is on
    const AdobeExtension* otherCopy = nullptr;  // the same bundle id in the other scope, if any
    std::vector<std::string> unreadableFiles;   // files in the folder the user cannot read
    std::vector<std::string> modifiedFiles;     // how the folder differs from its install record
};

// Whether one installed host loads the extension, and why not.
struct HostLoad {
    AdobeApp host;
    std::optional<std::string> cep;  // the CEP version this host version runs, when known
    bool loads = false;
    std::vector<LoadProblem> reasons;
};

struct LoadVerdict {
    std::vector<LoadProblem> reasons;  // the ones that stop it in every host
    std::vector<HostLoad> hosts;       // the installed hosts it names, in discovery order
    // Whether it loads in every installed host it names (and there is one).
    bool loads() const;
    // Whether at least one installed host loads it.
    bool loadsAnywhere() const;
    // The first reason that stops it in every host (a host code CEP does not know stops nothing
    // while another code names an installed host, and a change since the install stops nothing
    // CEP checks); none when nothing does.
    const LoadProblem* stopsEverywhere() const;
};

// The verdict for an installed copy (or a package's extension as it would be installed) on the
// installed `hosts`.
LoadVerdict judgeLoad(const AdobeExtension& extension, const std::vector<AdobeApp>& hosts,
                      const LoadInputs& inputs);

// What keeps a folder of the extensions folder from being an extension at all.
enum class FolderFault { NotAnExtension, NestedFolder, Unreadable };
// The verdict for such a folder; `detail` says what was found (the system's or the reader's text).
LoadVerdict judgeFolder(const std::filesystem::path& folder, FolderFault fault, const std::string& detail);

// Whether CEP picks `other` over `copy`, two copies of one bundle id in different scopes.
bool isShadowedBy(const AdobeExtension& copy, const AdobeExtension& other);

// Whether CEP cannot load from a path that holds it: '#' (CEF reads it as a URL delimiter).
bool holdsCepDelimiter(std::string_view path);

// The known host code nearest to an unknown one (AEFX gives AEFT); none when nothing is near.
std::optional<std::string> closestHostCode(std::string_view code);

}  // namespace plugwell

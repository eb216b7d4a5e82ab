#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/ManifestReader.h"

namespace plugwell {

// Compares versions part by part ('.'-separated) as numbers: "1.10" is newer than "1.9", and a
// missing part counts as 0 ("2" equals "2.0.0"). A part's text after its digits breaks a tie: a
// pre-release ("0-beta") comes before its release ("0"), other endings go by plain text order. Negative, 0 or
// positive as a is older, the same or newer than b.
int compareVersions(std::string_view a, std::string_view b);

// What installing a version does to the one installed under the same bundle id. The version
// comparison gives the first four; the install's record of the copy turns a reinstall into
// `Repair` (the copy differs from what was installed) or `None` (it is intact: nothing to do).
enum class VersionChange { New, Upgrade, Reinstall, Downgrade, Repair, None };
std::string_view versionChangeName(VersionChange change);
VersionChange versionChange(const std::optional<std::string>& installed, std::string_view incoming);

// Whether a manifest's host code names the catalogue's host: any letter case, blanks around either
// ignored, and the codes of one product are one host (PHSP and PHXS are both Photoshop; see
// catalogue/HostCodes.h).
bool sameHost(std::string_view manifestCode, std::string_view hostCode);
// The product's name for a host code ("Photoshop"), or the code itself when it is not known.
std::string hostProductName(std::string_view code);

// Whether a host version lies in the range. An upper bound counts only as many parts as it has,
// so "[14.0,17.0]" takes 17.0.2 (the bound names the whole 17.0 line).
bool versionInRange(std::string_view version, const VersionRange& range);

// Whether an installed host is one a manifest's host entry declares: the entry's code names the
// host and the host's catalogue version lies in the entry's range.
bool hostFits(const ManifestHost& declared, const AdobeApp& host);

// The installed hosts one of the declared hosts fits, in the order of `installed`: what check,
// list and the app tell the user an extension runs in.
std::vector<AdobeApp> compatibleHosts(const std::vector<ManifestHost>& declared,
                                      const std::vector<AdobeApp>& installed);
std::vector<AdobeApp> compatibleHosts(const Manifest& manifest, const std::vector<AdobeApp>& installed);
std::vector<AdobeApp> compatibleHosts(const AdobeExtension& extension,
                                      const std::vector<AdobeApp>& installed);

// The hosts the manifest is for, in plain words: "Photoshop 22.0 or later, Illustrator 25.0 to 27.9".
std::string describeHosts(const Manifest& manifest);

}  // namespace plugwell

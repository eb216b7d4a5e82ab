#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/LoadModel.h"
#include "catalogue/ManifestReader.h"

namespace plugwell {

// One line about one host application an extension names, and its codes and ranges as the
// manifest writes them for the tooltip.
struct HostLine {
    QString text;
    QString toolTip;
};

// Whether the lines speak of an extension installed now or of a package before its install.
enum class HostTense { Installed, BeforeInstall };

// One line per host application the manifest names, however many codes (PHSP and PHXS) and
// repeated entries it uses for it: each installed host of that product with its version and
// whether it loads ("Photoshop 2024 (25.0) — loads"), else the product with the versions it takes,
// in words ("Illustrator 25.0 or later — not installed"). `loads` (may be null while not known)
// gives the load model's verdict for the installed hosts; without it a host that fits reads "fits".
QList<HostLine> hostLines(const std::vector<ManifestHost>& declared, const std::vector<AdobeApp>& installed,
                          const LoadVerdict* loads, HostTense tense);

// The lines joined, one to a line, and the tooltips likewise.
QString joinedText(const QList<HostLine>& lines);
QString joinedToolTip(const QList<HostLine>& lines);

// "Photoshop 2024 (25.0)": the host's name without the vendor's, and its version.
QString hostTitle(const AdobeApp& host);

// A manifest's version range in words: "22.0 or later", "22.0 to 25.9", "up to 25.9", "any version".
QString rangeInWords(const VersionRange& range);

}  // namespace plugwell

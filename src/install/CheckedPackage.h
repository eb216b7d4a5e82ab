#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "install/Outcome.h"
#include "install/PackageCheck.h"
#include "install/PackageDigest.h"
#include "install/PackageInspection.h"
#include "platform/TemporaryFolder.h"
#include "zip/ArchiveTree.h"

namespace plugwell {

// A package read in place and judged, with nothing written anywhere. The install unpacks it once,
// into a private workspace, and carries out what was checked, refusing files that differ from the
// ones the check read. Made by Engine::check, used up by Engine::install.
class CheckedPackage {
public:
    CheckedPackage(CheckedPackage&&) noexcept = default;
    CheckedPackage& operator=(CheckedPackage&&) noexcept = default;
    ~CheckedPackage();

    const std::filesystem::path& package() const { return m_package; }
    // What installing would do here, and the verdict. Empty when the package could not be checked.
    const PackageCheck& check() const { return m_check; }
    // Why the package could not be checked at all (an archive that cannot be read, a disk that
    // fails), in the install's words; none when it was checked.
    const std::optional<Outcome>& failure() const { return m_failure; }
    // For an archive the reader refused: its code and its own message.
    const std::optional<ReaderFailure>& damage() const { return m_damage; }

    // Whether the install replaces copies the check found installed and intact (change None),
    // which it otherwise leaves alone, saying so.
    void setReinstall(bool reinstall) { m_reinstall = reinstall; }
    bool reinstall() const { return m_reinstall; }

    // Every file of the package as the check read it, by its path in the package
    // ("CSXS/manifest.xml"), with its size and SHA-256; null when the package could not be read.
    // Those of the packages it carries are in the plan's extractions.
    const PKZip::ArchiveTree* contents() const;

    // A file or folder of the workspace as the package names it ("Presets/Tone.atn"); any other
    // path as it is.
    std::string pathInPackage(const std::filesystem::path& item) const;

private:
    friend class Engine;
    explicit CheckedPackage(std::filesystem::path package);

    std::filesystem::path m_package;
    PackageCheck m_check;
    std::optional<Outcome> m_failure;
    std::optional<ReaderFailure> m_damage;
    bool m_reinstall = false;
    // Where an install's check unpacked the package (see Engine::checkToInstall).
    std::shared_ptr<TemporaryFolder> m_workspace;
    // The package's SHA-256 for the install record, taken meanwhile (see Engine::checkToInstall).
    std::shared_ptr<PackageDigest> m_packageDigest;
};

}  // namespace plugwell

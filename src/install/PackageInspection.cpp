#include "install/PackageInspection.h"

#include <span>
#include <stdexcept>

#include "platform/Text.h"
#include "zip/ArchiveError.h"
#include "zip/EntryWalk.h"
#include "zip/ZipReader.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Descriptors are small; anything bigger is not summarised rather than held in memory.
constexpr std::size_t kDescriptorCap = std::size_t{1024} * 1024;

// An XML entry read for the summary: its bytes when they fit under the cap.
struct Captured {
    std::string entryName;
    std::optional<std::string> text;
};

// Decoded data goes nowhere, except the bytes of an entry kept for the summary.
class CheckingSink : public ByteSink {
public:
    explicit CheckingSink(bool keep) : m_keep(keep) {}
    void write(std::span<const std::uint8_t> data) override {
        if (!m_keep) {
            return;
        }
        if (m_text.size() + data.size() > kDescriptorCap) {
            m_keep = false;
            m_tooLarge = true;
            std::string().swap(m_text);
            return;
        }
        m_text.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    std::optional<std::string> text() const { return m_tooLarge ? std::nullopt : std::optional(m_text); }

private:
    bool m_keep;
    bool m_tooLarge = false;
    std::string m_text;
};

bool isManifest(const std::vector<std::string>& components) {
    return components.size() == 2 && equalsIgnoringCase(components[0], "CSXS") &&
           equalsIgnoringCase(components[1], "manifest.xml");
}

bool isTopLevelDescriptor(const std::vector<std::string>& components) {
    return components.size() == 1 && endsWithIgnoringCase(components[0], ".mxi");
}

// Reads an XML entry with the core's reader; the note to give when it cannot be summarised.
template <typename Record, typename Read>
std::optional<Record> summarise(const Captured& captured, Read read, std::vector<std::string>& notes) {
    if (!captured.text) {
        notes.push_back(captured.entryName + " is larger than 1 MiB and was not read");
        return std::nullopt;
    }
    try {
        return read(*captured.text);
    } catch (const std::runtime_error& error) {
        notes.push_back(captured.entryName + " is not well-formed XML: " + error.what());
        return std::nullopt;
    }
}

// Records every entry the walk passes and keeps the manifest and the first top-level descriptor.
class Inspector : public PKZip::EntryHandler {
public:
    Inspector(PackageInspection& inspection, std::optional<Captured>& manifest,
              std::optional<Captured>& descriptor)
        : m_inspection(inspection), m_manifestEntry(manifest), m_descriptorEntry(descriptor) {}

    ByteSink* begin(const PKZip::WalkEntry& entry) override {
        const PKZip::ZipReader& reader = entry.reader;
        m_row = InspectedEntry{reader.currentName(), reader.currentMethod(), reader.currentSize(),
                               reader.currentUncompressedSize(), reader.currentChecksum()};
        m_manifest = !entry.isFolder() && isManifest(entry.components);
        m_descriptor = !entry.isFolder() && !m_descriptorEntry && isTopLevelDescriptor(entry.components);
        m_sink.emplace(m_manifest || m_descriptor);
        return &*m_sink;
    }

    void end(bool read) override {
        m_inspection.entries.push_back(m_row);
        if (read && m_manifest) {
            m_manifestEntry = Captured{m_row.name, m_sink->text()};
        } else if (read && m_descriptor) {
            m_descriptorEntry = Captured{m_row.name, m_sink->text()};
        }
    }

private:
    PackageInspection& m_inspection;
    std::optional<Captured>& m_manifestEntry;
    std::optional<Captured>& m_descriptorEntry;
    InspectedEntry m_row;
    bool m_manifest = false;
    bool m_descriptor = false;
    std::optional<CheckingSink> m_sink;
};

}  // namespace

PackageInspection inspectPackage(const fs::path& package) {
    PackageInspection inspection;
    std::optional<Captured> manifest;
    std::optional<Captured> descriptor;
    try {
        PKZip::ZipReader reader(package);
        Inspector inspector(inspection, manifest, descriptor);
        PKZip::walkEntries(reader, inspector);
    } catch (const ArchiveError& error) {
        inspection.failure = ReaderFailure{error.errorNumber(), error.message()};
        return inspection;
    }
    if (manifest) {
        inspection.manifest = summarise<Manifest>(
            *manifest, [](const std::string& text) { return readManifest(text); }, inspection.notes);
    }
    if (descriptor) {
        inspection.descriptor = summarise<DescriptorSummary>(
            *descriptor,
            [&](const std::string& text) {
                return DescriptorSummary{descriptor->entryName, readDescriptor(text, descriptor->entryName)};
            },
            inspection.notes);
    }
    return inspection;
}

}  // namespace plugwell

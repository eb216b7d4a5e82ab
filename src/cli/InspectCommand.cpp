#include <cstdio>
#include <optional>
#include <ostream>

#include "catalogue/ManifestReader.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Table.h"
#include "cli/TerminalText.h"
#include "install/DescriptorReader.h"
#include "platform/Text.h"
#include "zip/EntryWalk.h"
#include "zip/ZipReader.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

// Descriptors are small; anything bigger is not summarised rather than held in memory.
constexpr std::size_t kDescriptorCap = std::size_t{1024} * 1024;

struct EntryRow {
    std::string name;
    std::uint32_t method;
    std::uint32_t compressedSize;
    std::uint32_t size;
    std::uint32_t crc32;
};

struct ReaderFailure {
    int code;
    std::string message;
};

// An XML entry read for the summary: its bytes when they fit under the cap.
struct Captured {
    std::string entryName;
    std::optional<std::string> text;
};

struct DescriptorSummary {
    std::string entryName;
    InstallDescriptor descriptor;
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

std::string methodName(std::uint32_t method) {
    if (method == 0)
        return "stored";
    if (method == 8)
        return "deflate";
    return "method " + std::to_string(method);
}

std::string hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Reads an XML entry with the core's reader; the note to print when it cannot be summarised.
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

struct Inspection {
    std::vector<EntryRow> entries;
    std::optional<ReaderFailure> failure;
    std::optional<Captured> manifest;
    std::optional<Captured> descriptor;
};

// Records every entry the walk passes and keeps the manifest and the first top-level descriptor.
class Inspector : public PKZip::EntryHandler {
public:
    explicit Inspector(Inspection& inspection) : m_inspection(inspection) {}

    ByteSink* begin(const PKZip::WalkEntry& entry) override {
        const PKZip::ZipReader& reader = entry.reader;
        m_row = EntryRow{reader.CurrentName(), reader.CurrentMethod(), reader.CurrentSize(),
                         reader.CurrentUncompressedSize(), reader.CurrentChecksum()};
        m_manifest = !entry.isFolder() && isManifest(entry.components);
        m_descriptor =
            !entry.isFolder() && !m_inspection.descriptor && isTopLevelDescriptor(entry.components);
        m_sink.emplace(m_manifest || m_descriptor);
        return &*m_sink;
    }

    void end(bool read) override {
        m_inspection.entries.push_back(m_row);
        if (read && m_manifest) {
            m_inspection.manifest = Captured{m_row.name, m_sink->text()};
        } else if (read && m_descriptor) {
            m_inspection.descriptor = Captured{m_row.name, m_sink->text()};
        }
    }

private:
    Inspection& m_inspection;
    EntryRow m_row{};
    bool m_manifest = false;
    bool m_descriptor = false;
    std::optional<CheckingSink> m_sink;
};

// Walks the package with the walk extraction uses, decoding and checking every file entry.
Inspection inspect(const fs::path& package) {
    Inspection inspection;
    try {
        PKZip::ZipReader reader(package);
        Inspector inspector(inspection);
        PKZip::walkEntries(reader, inspector);
    } catch (const ArchiveError& error) {
        inspection.failure = ReaderFailure{error.errorNumber(), error.message()};
    }
    return inspection;
}

void printJson(Context& context, const Inspection& inspection, const std::optional<Manifest>& manifest,
               const std::optional<DescriptorSummary>& descriptor) {
    std::ostream& out = context.out;
    out << "{\"ok\": " << (inspection.failure ? "false" : "true") << ", \"entries\": [";
    for (std::size_t i = 0; i < inspection.entries.size(); ++i) {
        const EntryRow& e = inspection.entries[i];
        out << (i ? ",\n " : "\n ") << "{\"name\": " << json::quote(e.name) << ", \"method\": " << e.method
            << ", \"compressedSize\": " << e.compressedSize << ", \"size\": " << e.size
            << ", \"crc32\": " << e.crc32 << '}';
    }
    out << (inspection.entries.empty() ? "]" : "\n]");
    if (inspection.failure) {
        out << ", \"error\": {\"code\": " << inspection.failure->code
            << ", \"message\": " << json::quote(inspection.failure->message) << '}';
    }
    if (manifest) {
        out << ", \"manifest\": {\"bundleId\": " << json::quote(manifest->bundleId)
            << ", \"name\": " << json::quote(manifest->name)
            << ", \"version\": " << json::quote(manifest->version) << ", \"hosts\": [";
        for (std::size_t h = 0; h < manifest->hosts.size(); ++h) {
            out << (h ? ", " : "") << "{\"code\": " << json::quote(manifest->hosts[h].code)
                << ", \"version\": " << json::quote(manifest->hosts[h].version) << '}';
        }
        out << "]}";
    }
    if (descriptor) {
        const InstallDescriptor& mxi = descriptor->descriptor;
        out << ", \"mxi\": {\"entry\": " << json::quote(descriptor->entryName)
            << ", \"id\": " << json::quote(mxi.id) << ", \"name\": " << json::quote(mxi.name)
            << ", \"version\": " << json::quote(mxi.version) << ", \"files\": " << mxi.files.size() << '}';
    }
    out << "}\n";
}

void printText(Context& context, const Inspection& inspection, const std::optional<Manifest>& manifest,
               const std::optional<DescriptorSummary>& descriptor, const std::vector<std::string>& notes) {
    std::ostream& out = context.out;
    std::vector<std::vector<std::string>> rows;
    for (const EntryRow& e : inspection.entries) {
        rows.push_back({e.name, methodName(e.method), std::to_string(e.compressedSize),
                        std::to_string(e.size), hex(e.crc32)});
    }
    if (inspection.failure) {
        // The entries walked before the failure; for a failed check the failing entry is the last.
        if (!rows.empty()) {
            printTable(out, {"NAME", "METHOD", "COMPRESSED", "SIZE", "CRC-32"}, rows);
        }
        return;
    }
    printTable(out, {"NAME", "METHOD", "COMPRESSED", "SIZE", "CRC-32"}, rows);
    out << '\n'
        << inspection.entries.size() << (inspection.entries.size() == 1 ? " entry" : " entries")
        << " checked, no errors.\n";
    if (manifest) {
        out << "\nManifest (CSXS/manifest.xml)\n"
            << "  Bundle id: " << terminalText(manifest->bundleId)
            << "\n  Name:      " << terminalText(manifest->name)
            << "\n  Version:   " << terminalText(manifest->version) << "\n  Hosts:     ";
        for (std::size_t h = 0; h < manifest->hosts.size(); ++h) {
            const ManifestHost& host = manifest->hosts[h];
            out << (h ? ", " : "") << terminalText(host.code);
            if (!host.version.empty()) {
                out << ' ' << terminalText(host.version);
            }
        }
        out << (manifest->hosts.empty() ? "none\n" : "\n");
    }
    if (descriptor) {
        const InstallDescriptor& mxi = descriptor->descriptor;
        out << "\nInstall descriptor (" << terminalText(descriptor->entryName) << ")\n"
            << "  Id:           " << terminalText(mxi.id) << "\n  Name:         " << terminalText(mxi.name)
            << "\n  Version:      " << terminalText(mxi.version) << "\n  File entries: " << mxi.files.size()
            << '\n';
    }
    for (const std::string& note : notes) {
        out << '\n' << terminalText(note) << '\n';
    }
}

}  // namespace

int inspectCommand(Context& context) {
    const fs::path package = context.options.operands.at(0);
    Inspection inspection;
    try {
        inspection = inspect(package);
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::DamagedArchive || failure.cause() == Cause::Internal) {
            throw;
        }
        context.err << "plugwell-cli: cannot read '" << terminalText(package.string())
                    << "': " << failure.details() << '\n';
        return kFailed;
    }

    std::optional<Manifest> manifest;
    std::optional<DescriptorSummary> descriptor;
    std::vector<std::string> notes;
    if (!inspection.failure) {
        if (inspection.manifest) {
            manifest = summarise<Manifest>(
                *inspection.manifest, [](const std::string& text) { return readManifest(text); }, notes);
        }
        if (const std::optional<Captured>& entry = inspection.descriptor) {
            descriptor = summarise<DescriptorSummary>(
                *entry,
                [&](const std::string& text) {
                    return DescriptorSummary{entry->entryName, readDescriptor(text, entry->entryName)};
                },
                notes);
        }
    }

    if (context.options.json) {
        printJson(context, inspection, manifest, descriptor);
    } else {
        printText(context, inspection, manifest, descriptor, notes);
    }
    // A failure is told on stderr in both forms, as every command tells its failures.
    if (inspection.failure) {
        context.err << "plugwell-cli: " << terminalText(inspection.failure->message) << '\n';
    }
    return inspection.failure ? kFailed : kDone;
}

}  // namespace plugwell::cli

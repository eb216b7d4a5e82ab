#include <cstdio>
#include <optional>
#include <ostream>

#include <pugixml.hpp>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Table.h"
#include "platform/Text.h"
#include "zip/ReadZip.h"
#include "zip/ZipReader.h"
#include "zip/Zlib.h"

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

struct Failure {
    int code;
    std::string message;
};

// An XML entry read for the summary: its bytes when they fit under the cap.
struct Captured {
    std::string entryName;
    std::optional<std::string> text;
};

struct ManifestSummary {
    std::string bundleId;
    std::string name;
    std::string version;
    std::vector<std::pair<std::string, std::string>> hosts;  // code, version range
};

struct DescriptorSummary {
    std::string entryName;
    std::string id;
    std::string name;
    std::string version;
    std::size_t files = 0;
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

// Parses an XML entry; the error text when it cannot be summarised.
std::optional<std::string> parse(const Captured& captured, pugi::xml_document& document) {
    if (!captured.text) {
        return captured.entryName + " is larger than 1 MiB and was not read";
    }
    const pugi::xml_parse_result result = document.load_buffer(captured.text->data(), captured.text->size());
    if (!result) {
        return captured.entryName + " is not well-formed XML: " + result.description();
    }
    return std::nullopt;
}

ManifestSummary summariseManifest(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    ManifestSummary summary{root.attribute("ExtensionBundleId").value(),
                            root.attribute("ExtensionBundleName").value(),
                            root.attribute("ExtensionBundleVersion").value(),
                            {}};
    for (const pugi::xpath_node& host : root.select_nodes("//ExecutionEnvironment/HostList/Host")) {
        summary.hosts.emplace_back(host.node().attribute("Name").value(),
                                   host.node().attribute("Version").value());
    }
    return summary;
}

DescriptorSummary summariseDescriptor(const std::string& entryName, const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    return {entryName, root.attribute("id").value(), root.attribute("name").value(),
            root.attribute("version").value(), document.select_nodes("//files/file").size()};
}

struct Inspection {
    std::vector<EntryRow> entries;
    std::optional<Failure> failure;
    std::optional<Captured> manifest;
    std::optional<Captured> descriptor;
};

// Walks the package as extraction does: directory entries are skipped, file entries decoded and
// checked; entries whose names extraction would refuse stop the walk the same way.
Inspection inspect(const fs::path& package) {
    Inspection inspection;
    try {
        PKZip::ZipReader reader(package);
        while (reader.LastError() == 0) {
            const std::string name = reader.CurrentName();
            const std::optional<std::vector<std::string>> components = PKZip::entryPathComponents(name);
            if (!components) {
                throw PKZip::ZipException(PKZip::kIllegalFileName);
            }
            const EntryRow row{name, reader.CurrentMethod(), reader.CurrentSize(),
                               reader.CurrentUncompressedSize(), reader.CurrentChecksum()};
            if (components->back().empty()) {
                reader.MoveNext(nullptr);
                inspection.entries.push_back(row);
                continue;
            }
            const bool manifest = isManifest(*components);
            const bool descriptor = !inspection.descriptor && isTopLevelDescriptor(*components);
            CheckingSink sink(manifest || descriptor);
            const bool read = reader.MoveNext(&sink) || reader.LastError() == PKZip::kNoMoreEntries;
            inspection.entries.push_back(row);
            if (read && manifest) {
                inspection.manifest = Captured{name, sink.text()};
            } else if (read && descriptor) {
                inspection.descriptor = Captured{name, sink.text()};
            }
        }
        if (reader.LastError() != PKZip::kNoMoreEntries) {
            throw PKZip::ZipException(reader.LastError());
        }
    } catch (const PKZip::ZipException& error) {
        inspection.failure = Failure{error.ErrorNumber, error.Message};
    } catch (const zlib::zlibException& error) {
        inspection.failure = Failure{error.ErrorNumber, error.Message};
    }
    return inspection;
}

void printJson(Context& context, const Inspection& inspection, const std::optional<ManifestSummary>& manifest,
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
            out << (h ? ", " : "") << "{\"code\": " << json::quote(manifest->hosts[h].first)
                << ", \"version\": " << json::quote(manifest->hosts[h].second) << '}';
        }
        out << "]}";
    }
    if (descriptor) {
        out << ", \"mxi\": {\"entry\": " << json::quote(descriptor->entryName)
            << ", \"id\": " << json::quote(descriptor->id) << ", \"name\": " << json::quote(descriptor->name)
            << ", \"version\": " << json::quote(descriptor->version) << ", \"files\": " << descriptor->files
            << '}';
    }
    out << "}\n";
}

void printText(Context& context, const Inspection& inspection, const std::optional<ManifestSummary>& manifest,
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
            << "  Bundle id: " << manifest->bundleId << "\n  Name:      " << manifest->name
            << "\n  Version:   " << manifest->version << "\n  Hosts:     ";
        for (std::size_t h = 0; h < manifest->hosts.size(); ++h) {
            const auto& [code, range] = manifest->hosts[h];
            out << (h ? ", " : "") << code << (range.empty() ? "" : " " + range);
        }
        out << (manifest->hosts.empty() ? "none\n" : "\n");
    }
    if (descriptor) {
        out << "\nInstall descriptor (" << descriptor->entryName << ")\n"
            << "  Id:           " << descriptor->id << "\n  Name:         " << descriptor->name
            << "\n  Version:      " << descriptor->version << "\n  File entries: " << descriptor->files
            << '\n';
    }
    for (const std::string& note : notes) {
        out << '\n' << note << '\n';
    }
}

}  // namespace

int inspectCommand(Context& context) {
    const fs::path package = context.options.operands.at(0);
    Inspection inspection;
    try {
        inspection = inspect(package);
    } catch (const fs::filesystem_error& error) {
        context.err << "plugwell-cli: cannot read '" << package.string() << "': " << error.code().message()
                    << '\n';
        return kFailed;
    }

    std::optional<ManifestSummary> manifest;
    std::optional<DescriptorSummary> descriptor;
    std::vector<std::string> notes;
    if (!inspection.failure) {
        pugi::xml_document document;
        if (inspection.manifest) {
            if (const auto problem = parse(*inspection.manifest, document)) {
                notes.push_back(*problem);
            } else {
                manifest = summariseManifest(document);
            }
        }
        if (inspection.descriptor) {
            if (const auto problem = parse(*inspection.descriptor, document)) {
                notes.push_back(*problem);
            } else {
                descriptor = summariseDescriptor(inspection.descriptor->entryName, document);
            }
        }
    }

    if (context.options.json) {
        printJson(context, inspection, manifest, descriptor);
    } else {
        printText(context, inspection, manifest, descriptor, notes);
    }
    // A failure is told on stderr in both forms, as every command tells its failures.
    if (inspection.failure) {
        context.err << "plugwell-cli: " << inspection.failure->message << '\n';
    }
    return inspection.failure ? kFailed : kDone;
}

}  // namespace plugwell::cli

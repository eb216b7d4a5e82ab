#include <cstdio>
#include <optional>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/OutcomeJson.h"
#include "cli/Table.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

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

void printJson(Context& context, const PackageInspection& inspection) {
    std::ostream& out = context.out;
    const std::optional<Manifest>& manifest = inspection.manifest;
    const std::optional<DescriptorSummary>& descriptor = inspection.descriptor;
    out << "{\"schemaVersion\": " << kSchemaVersion << ", \"ok\": " << (inspection.failure ? "false" : "true")
        << ", \"entries\": [";
    for (std::size_t i = 0; i < inspection.entries.size(); ++i) {
        const InspectedEntry& e = inspection.entries[i];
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

void printText(Context& context, const PackageInspection& inspection) {
    std::ostream& out = context.out;
    const std::optional<Manifest>& manifest = inspection.manifest;
    const std::optional<DescriptorSummary>& descriptor = inspection.descriptor;
    std::vector<std::vector<std::string>> rows;
    for (const InspectedEntry& e : inspection.entries) {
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
    for (const std::string& note : inspection.notes) {
        out << '\n' << terminalText(note) << '\n';
    }
}

}  // namespace

int inspectCommand(Context& context) {
    const fs::path package = context.options.operands.at(0);
    PackageInspection inspection;
    try {
        inspection = context.engine.inspect(package);
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::DamagedArchive || failure.cause() == Cause::Internal) {
            throw;
        }
        context.err << "plugwell-cli: cannot read '" << terminalText(package.string())
                    << "': " << failure.details() << '\n';
        return kFailed;
    }

    if (context.options.json) {
        printJson(context, inspection);
    } else {
        printText(context, inspection);
    }
    // A failure is told on stderr in both forms, as every command tells its failures.
    if (inspection.failure) {
        context.err << "plugwell-cli: " << terminalText(inspection.failure->message) << '\n';
    }
    return inspection.failure ? kFailed : kDone;
}

}  // namespace plugwell::cli

#include "install/InstallRecord.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <system_error>

#include "install/Confinement.h"
#include "install/PathRules.h"
#include "install/RecordJson.h"
#include "platform/Failure.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "zip/ExtractedDigests.h"
#include "zip/Sha256.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Far more than a record of the largest extension needs; a bigger file is not one of ours.
constexpr std::size_t kLargestRecord = std::size_t{64} * 1024 * 1024;

std::string hex(const PKZip::Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

const char* kindName(RecordedEntry::Kind kind) {
    switch (kind) {
        case RecordedEntry::Kind::File:
            return "file";
        case RecordedEntry::Kind::Folder:
            return "folder";
        case RecordedEntry::Kind::Link:
            return "link";
    }
    return "file";
}

// The entry as the disk holds it now; none when nothing is there.
std::optional<RecordedEntry> entryOnDisk(const fs::path& path, const std::string& relative,
                                         const PKZip::ExtractedDigests* known) {
    std::error_code error;
    const std::optional<FileInfo> info = linkStatusOf(path, error);
    if (!info) {
        return std::nullopt;
    }
    RecordedEntry entry;
    entry.relative = relative;
    if (info->isLink()) {
        entry.kind = RecordedEntry::Kind::Link;
        entry.linkTarget = fs::read_symlink(path, error).string();
    } else if (info->isFolder()) {
        entry.kind = RecordedEntry::Kind::Folder;
    } else {
        entry.kind = RecordedEntry::Kind::File;
        entry.size = info->size;
        // A file the extraction hashed as it wrote it, untouched since, is not read again.
        const PKZip::Sha256Digest* digest = known != nullptr ? known->find(*info) : nullptr;
        entry.sha256 = digest != nullptr ? hex(*digest) : fileSha256(path);
    }
    return entry;
}

// The item and everything below it, in name order, links never followed.
std::vector<RecordedEntry> entriesOf(const fs::path& item, const PKZip::ExtractedDigests* known = nullptr) {
    std::vector<RecordedEntry> entries;
    std::optional<RecordedEntry> self = entryOnDisk(item, "", known);
    if (!self) {
        return entries;
    }
    entries.push_back(*self);
    if (self->kind != RecordedEntry::Kind::Folder) {
        return entries;
    }
    // In the order of the relative names as text, which every list of entries keeps: a path's own
    // order differs ("a-b" comes before "a/b" as text, after it as a path).
    std::vector<std::pair<std::string, fs::path>> below;
    for (fs::recursive_directory_iterator it(item), end; it != end; ++it) {
        below.emplace_back(it->path().lexically_relative(item).generic_string(), it->path());
    }
    std::sort(below.begin(), below.end());
    for (const auto& [relative, path] : below) {
        if (std::optional<RecordedEntry> entry = entryOnDisk(path, relative, known)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

RecordedEntry::Kind kindNamed(const std::string& name) {
    if (name == "file") {
        return RecordedEntry::Kind::File;
    }
    if (name == "folder") {
        return RecordedEntry::Kind::Folder;
    }
    if (name == "link") {
        return RecordedEntry::Kind::Link;
    }
    throw Failure(Cause::BadPackage, "The install record names an unknown kind \"" + name + "\".");
}

const std::string& requiredText(const recordjson::Value& object, const char* name) {
    const recordjson::Value& value = object[name];
    if (!value.isString()) {
        throw Failure(Cause::BadPackage, std::string("The install record has no text \"") + name + "\".");
    }
    return value.text();
}

RecordedEntry parseEntry(const recordjson::Value& value, const std::string& relative) {
    RecordedEntry entry;
    entry.relative = relative;
    entry.kind = kindNamed(requiredText(value, "kind"));
    if (entry.kind == RecordedEntry::Kind::File) {
        if (!value["size"].asCount(entry.size)) {
            throw Failure(Cause::BadPackage, "The install record gives a file no size.");
        }
        entry.sha256 = requiredText(value, "sha256");
    } else if (entry.kind == RecordedEntry::Kind::Link) {
        entry.linkTarget = requiredText(value, "target");
    }
    return entry;
}

// A path inside an item: relative, every part a plain name.
bool plainRelative(const std::string& relative) {
    if (relative.empty()) {
        return false;
    }
    const fs::path path(relative);
    if (path.is_absolute()) {
        return false;
    }
    return std::all_of(path.begin(), path.end(),
                       [](const fs::path& part) { return isPlainName(part.string()); });
}

void writeEntry(std::string& out, const RecordedEntry& entry) {
    out += "\"kind\": ";
    out += recordjson::quote(kindName(entry.kind));
    if (entry.kind == RecordedEntry::Kind::File) {
        out +=
            ", \"size\": " + std::to_string(entry.size) + ", \"sha256\": " + recordjson::quote(entry.sha256);
    } else if (entry.kind == RecordedEntry::Kind::Link) {
        out += ", \"target\": " + recordjson::quote(entry.linkTarget);
    }
}

}  // namespace

const RecordedItem* InstallRecord::extensionItem() const {
    const auto found =
        std::find_if(items.begin(), items.end(), [](const RecordedItem& i) { return i.extension; });
    return found == items.end() ? nullptr : &*found;
}

fs::path receiptsFolder(const WellKnownFolders& folders, ExtensionScope scope) {
    return (scope == ExtensionScope::User ? folders.userAppData : folders.sharedAppData) / "Plugwell" /
           "Receipts";
}

fs::path recordFile(const WellKnownFolders& folders, ExtensionScope scope, const std::string& bundleId) {
    return receiptsFolder(folders, scope) / (bundleId + ".json");
}

std::string fileSha256(const fs::path& file, const std::atomic<bool>* stop) {
    std::error_code error;
    File opened = File::openToRead(file, AtLink::Refuse, error);
    if (error) {
        throw Failure(causeOfErrno(error.value()), quoted(file) + " cannot be read.", error.message());
    }
    PKZip::Sha256 sha;
    std::array<std::uint8_t, 1 << 16> buffer{};
    while (const std::size_t got = opened.read(buffer, error)) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            throw Failure(Cause::Cancelled, quoted(file) + " was not read to the end.");
        }
        sha.update(std::span(buffer.data(), got));
    }
    if (error) {
        throw Failure(causeOfErrno(error.value()), quoted(file) + " cannot be read.", error.message());
    }
    return hex(sha.finish());
}

RecordedItem recordItem(const fs::path& onDisk, const fs::path& placedAt, bool extension,
                        const PKZip::ExtractedDigests* known) {
    RecordedItem item;
    item.path = placedAt;
    item.extension = extension;
    try {
        item.entries = entriesOf(onDisk, known);
    } catch (const fs::filesystem_error& error) {
        throw Failure(causeOfErrno(error.code().value()), quoted(onDisk) + " cannot be read.", error.what());
    }
    if (item.entries.empty()) {
        throw Failure(Cause::NotFound, quoted(onDisk) + " is not there to be recorded.");
    }
    return item;
}

std::vector<std::string> itemDifferences(const RecordedItem& item) {
    std::vector<RecordedEntry> now;
    try {
        now = entriesOf(item.path);
    } catch (const std::exception&) {
        return {quoted(item.path) + " cannot be read"};
    }
    if (now.empty()) {
        return {quoted(item.path) + " is missing"};
    }
    std::vector<std::string> differences;
    const auto named = [&](const RecordedEntry& entry) {
        return quoted(entry.relative.empty() ? item.path : item.path / entry.relative);
    };
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < item.entries.size() || b < now.size()) {
        if (b == now.size() || (a < item.entries.size() && item.entries[a].relative < now[b].relative)) {
            differences.push_back(named(item.entries[a++]) + " is missing");
        } else if (a == item.entries.size() || now[b].relative < item.entries[a].relative) {
            differences.push_back(named(now[b++]) + " was added");
        } else {
            if (!(item.entries[a] == now[b])) {
                differences.push_back(named(now[b]) + " was changed");
            }
            ++a;
            ++b;
        }
    }
    return differences;
}

namespace {

// `path` relative to `item` as a record names it ("" for the item itself); none when outside.
std::optional<std::string> relativeIn(const fs::path& item, const fs::path& path) {
    const fs::path outer = item.lexically_normal();
    const fs::path inner = path.lexically_normal();
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (o != outer.end()) {
        return std::nullopt;
    }
    fs::path rest;
    for (auto part = i; part != inner.end(); ++part) {
        rest /= *part;
    }
    return rest.generic_string();
}

bool under(const std::string& relative, const std::string& prefix) {
    return prefix.empty() || relative == prefix ||
           (relative.size() > prefix.size() && relative.compare(0, prefix.size(), prefix) == 0 &&
            relative[prefix.size()] == '/');
}

}  // namespace

std::optional<std::vector<RecordedEntry>> entriesAt(const RecordedItem& item, const fs::path& path) {
    const std::optional<std::string> prefix = relativeIn(item.path, path);
    if (!prefix) {
        return std::nullopt;
    }
    std::vector<RecordedEntry> found;
    for (const RecordedEntry& entry : item.entries) {
        if (under(entry.relative, *prefix)) {
            RecordedEntry rebased = entry;
            rebased.relative = entry.relative.size() == prefix->size()
                                   ? ""
                                   : entry.relative.substr(prefix->empty() ? 0 : prefix->size() + 1);
            found.push_back(std::move(rebased));
        }
    }
    return found;
}

void replaceEntriesAt(RecordedItem& item, const fs::path& path, const std::vector<RecordedEntry>& entries) {
    const std::optional<std::string> prefix = relativeIn(item.path, path);
    if (!prefix || prefix->empty()) {
        return;
    }
    std::erase_if(item.entries, [&](const RecordedEntry& entry) { return under(entry.relative, *prefix); });
    for (RecordedEntry entry : entries) {
        entry.relative = entry.relative.empty() ? *prefix : *prefix + "/" + entry.relative;
        item.entries.push_back(std::move(entry));
    }
    // The item itself stays first; the rest in name order, as the disk walk gives them.
    std::sort(item.entries.begin() + 1, item.entries.end(),
              [](const RecordedEntry& a, const RecordedEntry& b) { return a.relative < b.relative; });
}

std::string recordJson(const InstallRecord& record) {
    std::string out =
        "{\"schemaVersion\": 1,\n \"package\": {\"file\": " + recordjson::quote(record.packageFile) +
        ", \"sha256\": " + recordjson::quote(record.packageSha256) +
        "},\n \"bundleId\": " + recordjson::quote(record.bundleId) +
        ", \"version\": " + recordjson::quote(record.version) +
        ", \"scope\": " + recordjson::quote(scopeName(record.scope)) +
        ", \"time\": " + recordjson::quote(record.time) + ",\n \"items\": [";
    for (std::size_t i = 0; i < record.items.size(); ++i) {
        const RecordedItem& item = record.items[i];
        out += (i ? ",\n  {" : "\n  {");
        out += "\"path\": " + recordjson::quote(item.path.string()) + ", ";
        out += std::string("\"extension\": ") + (item.extension ? "true" : "false") + ", ";
        writeEntry(out, item.entries.front());
        if (item.entries.front().kind == RecordedEntry::Kind::Folder) {
            out += ", \"contents\": [";
            for (std::size_t e = 1; e < item.entries.size(); ++e) {
                out += (e > 1 ? ",\n    {" : "\n    {");
                out += "\"path\": " + recordjson::quote(item.entries[e].relative) + ", ";
                writeEntry(out, item.entries[e]);
                out += '}';
            }
            out += item.entries.size() > 1 ? "\n  ]" : "]";
        }
        out += '}';
    }
    out += "\n ]}\n";
    return out;
}

InstallRecord parseRecord(std::string_view text) {
    const recordjson::Value root = recordjson::Value::parse(text);
    if (root.type() != recordjson::Value::Type::Object) {
        throw Failure(Cause::BadPackage, "The install record is not a JSON object.");
    }
    InstallRecord record;
    record.packageFile = root["package"]["file"].text();
    record.packageSha256 = root["package"]["sha256"].text();
    record.bundleId = requiredText(root, "bundleId");
    record.version = requiredText(root, "version");
    const std::string& scope = requiredText(root, "scope");
    if (scope != "system" && scope != "user") {
        throw Failure(Cause::BadPackage, "The install record names an unknown scope \"" + scope + "\".");
    }
    record.scope = scope == "user" ? ExtensionScope::User : ExtensionScope::System;
    record.time = root["time"].text();
    if (root["items"].type() != recordjson::Value::Type::Array) {
        throw Failure(Cause::BadPackage, "The install record lists no items.");
    }
    for (const recordjson::Value& value : root["items"].elements()) {
        RecordedItem item;
        item.path = requiredText(value, "path");
        value["extension"].asBool(item.extension);
        item.entries.push_back(parseEntry(value, ""));
        for (const recordjson::Value& inner : value["contents"].elements()) {
            const std::string& relative = requiredText(inner, "path");
            if (!plainRelative(relative)) {
                throw Failure(Cause::BadPackage, "The install record names \"" + relative + "\" inside " +
                                                     quoted(item.path) + ", which is not a plain path.");
            }
            item.entries.push_back(parseEntry(inner, relative));
        }
        // In name order, each once: the comparison with the disk walks both lists together. Records
        // written in a path's own order are taken too.
        const auto byName = [](const RecordedEntry& a, const RecordedEntry& b) {
            return a.relative < b.relative;
        };
        std::sort(item.entries.begin() + 1, item.entries.end(), byName);
        const auto twice = std::adjacent_find(
            item.entries.begin() + 1, item.entries.end(),
            [](const RecordedEntry& a, const RecordedEntry& b) { return a.relative == b.relative; });
        if (twice != item.entries.end()) {
            throw Failure(Cause::BadPackage, "The install record names \"" + twice->relative + "\" inside " +
                                                 quoted(item.path) + " twice.");
        }
        record.items.push_back(std::move(item));
    }
    return record;
}

RecordRead readRecord(const WellKnownFolders& folders, ExtensionScope scope, const std::string& bundleId,
                      const std::vector<fs::path>& hostFolders) {
    RecordRead read;
    if (!isPlainName(bundleId)) {
        return read;
    }
    const fs::path file = recordFile(folders, scope, bundleId);
    std::error_code error;
    if (!existsHere(file)) {
        return read;
    }
    File opened = File::openToRead(file, AtLink::Refuse, error);
    std::string text;
    if (!error) {
        opened.readUpTo(text, kLargestRecord, 0, error);
    }
    if (error) {
        read.problem = "The install record " + quoted(file) + " cannot be read (" + error.message() + ")";
        return read;
    }
    if (text.size() > kLargestRecord) {
        read.problem = "The install record " + quoted(file) + " is too large to be one";
        return read;
    }
    try {
        InstallRecord record = parseRecord(text);
        if (record.bundleId != bundleId || record.scope != scope) {
            throw Failure(Cause::BadPackage,
                          "It is for " + record.bundleId + " (" + scopeName(record.scope) + ").");
        }
        const RecordedItem* extension = record.extensionItem();
        const fs::path extensions = folders.extensionsFolder(scope).lexically_normal();
        if (extension == nullptr || extension->path.lexically_normal().parent_path() != extensions ||
            !isPlainName(extension->path.filename().string())) {
            throw Failure(Cause::OutsideConfinement,
                          "It names no extension folder in " + quoted(extensions) + ".");
        }
        for (const RecordedItem& item : record.items) {
            if (item.extension) {
                if (&item != extension) {
                    throw Failure(Cause::BadPackage, "It names two extension folders.");
                }
                continue;
            }
            // The rules an install obeyed when it placed the item; a record naming anything else
            // was not written by an install, and is not followed.
            std::optional<Failure> refused;
            std::vector<std::optional<fs::path>> hosts = {std::nullopt};
            hosts.insert(hosts.end(), hostFolders.begin(), hostFolders.end());
            bool allowed = false;
            for (const std::optional<fs::path>& host : hosts) {
                try {
                    requireConfined(item.path.parent_path(), item.path, folders, host, "The install record",
                                    {extension->path});
                    allowed = true;
                    break;
                } catch (const Failure& failure) {
                    refused = failure;
                }
            }
            if (!allowed) {
                throw *refused;
            }
        }
        read.record = std::move(record);
    } catch (const Failure& failure) {
        read.problem = "The install record " + quoted(file) + " cannot be used: " + failure.message();
        if (!read.problem.empty() && read.problem.back() == '.') {
            read.problem.pop_back();
        }
    }
    return read;
}

std::string recordTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace plugwell

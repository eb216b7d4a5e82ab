#include "platform/PropertyList.h"
#include "platform/Failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/File.h"
#include "platform/PropertyListSyntax.h"
#include "platform/PropertyListText.h"

namespace plugwell {
namespace fs = std::filesystem;
using namespace plist;

namespace {

constexpr mode_t kNewFileMode = 0600;  // preferences are the user's own

constexpr const char* kEmptyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "</dict>\n"
    "</plist>\n";

[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
    throw Failure(Cause::FileSystem, "cannot use the preferences file '" + file.string() + "': " + why);
}

constexpr std::size_t kLargestList = std::size_t{16} << 20;

// '/'-separated components of `path` beneath `folder`, or empty when it does not lie beneath it.
std::string beneath(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || relative == ".") {
        return {};
    }
    return relative.generic_string();
}

std::string parentOf(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string nameOf(const std::string& relative) {
    return relative.substr(relative.rfind('/') + 1);
}

std::string randomSuffix() {
    static std::random_device device;
    static constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += kLetters[device() % 36];
    }
    return suffix;
}

// The folder holding `relative` beneath `top`; with `create`, missing folders are made on the way.
Directory folderOf(const fs::path& top, const std::string& relative, bool create, std::error_code& error) {
    Directory folder = Directory::open(top, AtLink::Follow, error);
    const std::string parent = parentOf(relative);
    std::size_t start = 0;
    while (!error && !parent.empty()) {
        const std::size_t slash = parent.find('/', start);
        const std::string part = parent.substr(start, slash - start);
        Directory next = folder.openFolder(part, error);
        if (error == std::errc::no_such_file_or_directory && create &&
            (folder.makeFolder(part, error) || error == std::errc::file_exists)) {
            next = folder.openFolder(part, error);
        }
        folder = std::move(next);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return error ? Directory() : std::move(folder);
}

// The first key element from `node` on (`node` itself included when `inclusive`).
pugi::xml_node nextKey(pugi::xml_node node, bool inclusive = false) {
    if (node && !(inclusive && node.type() == pugi::node_element)) {
        node = nextElement(node);
    }
    while (node && std::string_view(node.name()) != "key") {
        node = nextElement(node);
    }
    return node;
}

}  // namespace

PropertyListFile::PropertyListFile(fs::path file) : m_file(std::move(file)) {
    // Unconfined: a link in the file's place is written through, wherever it leads.
    std::error_code error;
    const fs::path real = fs::is_symlink(m_file, error) ? fs::weakly_canonical(m_file, error) : m_file;
    m_within = real.parent_path();
    m_relative = real.filename().string();
    parse(readBytes());
}

PropertyListFile::PropertyListFile(fs::path file, const fs::path& confinement) : m_file(std::move(file)) {
    m_confined = true;
    m_within = confinement;
    locate(confinement);
    parse(readBytes());
}

void PropertyListFile::locate(const fs::path& confinement) {
    m_relative = beneath(m_file, confinement);
    if (m_relative.empty()) {
        refuse(m_file, "it does not lie inside '" + confinement.string() + "'");
    }
    std::error_code error;
    const Directory folder = folderOf(confinement, m_relative, false, error);
    if (error == std::errc::too_many_symbolic_link_levels) {
        refuse(m_file, "a folder on the way to it is a link; replace the link with the folder itself");
    }
    if (error == std::errc::no_such_file_or_directory) {
        return;
    }
    if (error) {
        refuse(m_file, "its folder cannot be opened (" + error.message() + ")");
    }
    const std::optional<FileInfo> info = folder.entryInfo(nameOf(m_relative), error);
    if (!info || !info->isLink()) {
        return;
    }
    fs::path target = fs::read_symlink(m_file, error);
    if (error) {
        refuse(m_file, "it is a link that cannot be read (" + error.message() + ")");
    }
    target = (m_file.parent_path() / target).lexically_normal();
    const std::string relative = beneath(target, confinement);
    if (relative.empty()) {
        refuse(m_file, "it is a link to '" + target.string() + "', outside '" + confinement.string() +
                           "'; replace the link with a copy of the file it points to");
    }
    const Directory targetFolder = folderOf(confinement, relative, false, error);
    const std::optional<FileInfo> targetInfo =
        error ? std::nullopt : targetFolder.entryInfo(nameOf(relative), error);
    if (error == std::errc::no_such_file_or_directory) {
        refuse(m_file, "it is a link to '" + target.string() +
                           "', which does not exist; remove the link or put that file back");
    }
    if (error == std::errc::too_many_symbolic_link_levels || (targetInfo && targetInfo->isLink())) {
        refuse(m_file,
               "it is a link to '" + target.string() +
                   "', which is or passes through another link; replace the link with a copy of the file");
    }
    if (error) {
        refuse(m_file, "it is a link to '" + target.string() + "', which cannot be reached (" +
                           error.message() + ")");
    }
    m_relative = relative;
}

std::string PropertyListFile::readBytes() {
    std::error_code error;
    const Directory folder = folderOf(m_within, m_relative, false, error);
    File file = folder.isOpen() ? folder.openFile(nameOf(m_relative), error) : File();
    if (error == std::errc::no_such_file_or_directory) {
        return kEmptyList;
    }
    if (error == std::errc::too_many_symbolic_link_levels) {
        refuse(m_file, "it is a link that cannot be followed; replace the link with the file itself");
    }
    if (error) {
        refuse(m_file, "it cannot be read (" + error.message() + ")");
    }
    const std::optional<FileInfo> info = file.info(error);
    if (!info || !info->isFile()) {
        refuse(m_file, "it is not a file");
    }
    std::string bytes;
    if (!file.readUpTo(bytes, kLargestList, info->size, error)) {
        refuse(m_file, "it cannot be read (" + error.message() + ")");
    }
    if (bytes.size() > kLargestList) {
        refuse(m_file, "it is larger than a preferences file can be");
    }
    m_exists = true;
    return bytes;
}

void PropertyListFile::parse(const std::string& bytes) {
    if (const std::string problem = readList(bytes, m_list); !problem.empty()) {
        refuse(m_file, problem);
    }
}

pugi::xml_node PropertyListFile::dictionary() const {
    return dictionaryOf(m_list.document);
}

pugi::xml_node PropertyListFile::findKey(std::string_view key) const {
    for (pugi::xml_node child = nextKey(dictionary().first_child(), true); child; child = nextKey(child)) {
        if (textOf(child) == key) {
            return child;
        }
    }
    return {};
}

std::optional<PropertyListValue> PropertyListFile::value(std::string_view key) const {
    const pugi::xml_node found = findKey(key);
    if (!found) {
        return std::nullopt;
    }
    const pugi::xml_node element = valueOf(found);
    PropertyListValue result{element.name(), {}};
    if (std::string(element.name()) != "dict" && std::string(element.name()) != "array") {
        result.text = textOf(element);
    }
    return result;
}

namespace {

// Removes a key, its value and the white space that indented them.
void removeEntry(pugi::xml_node dict, const pugi::xml_node& key) {
    const pugi::xml_node value = valueOf(key);
    std::vector<pugi::xml_node> doomed;
    if (isWhiteSpace(key.previous_sibling())) {
        doomed.push_back(key.previous_sibling());
    }
    for (pugi::xml_node node = key; node != value; node = node.next_sibling()) {
        if (node == key || isWhiteSpace(node)) {
            doomed.push_back(node);
        }
    }
    doomed.push_back(value);
    for (const pugi::xml_node& node : doomed) {
        dict.remove_child(node);
    }
}

}  // namespace

void PropertyListFile::setString(std::string_view key, std::string_view text) {
    pugi::xml_node dict = dictionary();
    const std::string keyText(key);
    const std::string valueText(text);
    if (pugi::xml_node found = findKey(key)) {
        const pugi::xml_node old = valueOf(found);
        pugi::xml_node fresh = dict.insert_child_before("string", old);
        fresh.append_child(pugi::node_pcdata).set_value(valueText.c_str());
        dict.remove_child(old);
        // A later duplicate of the key would leave readers to disagree on which one counts.
        for (pugi::xml_node next = nextKey(found); next;) {
            const pugi::xml_node after = nextKey(valueOf(next));
            if (textOf(next) == key) {
                removeEntry(dict, next);
            }
            next = after;
        }
        return;
    }
    // Indent like the existing entries, or one tab deeper than the closing tag.
    std::string indent;
    const pugi::xml_node first =
        dict.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    const pugi::xml_node closing = isWhiteSpace(dict.last_child()) ? dict.last_child() : pugi::xml_node();
    if (first && isWhiteSpace(first.previous_sibling())) {
        indent = first.previous_sibling().value();
    } else if (closing) {
        indent = std::string(closing.value()) + "\t";
    }
    const auto add = [&](pugi::xml_node_type type) {
        return closing ? dict.insert_child_before(type, closing) : dict.append_child(type);
    };
    if (!indent.empty()) {
        add(pugi::node_pcdata).set_value(indent.c_str());
    }
    pugi::xml_node keyElement = add(pugi::node_element);
    keyElement.set_name("key");
    keyElement.append_child(pugi::node_pcdata).set_value(keyText.c_str());
    if (!indent.empty()) {
        add(pugi::node_pcdata).set_value(indent.c_str());
    }
    pugi::xml_node valueElement = add(pugi::node_element);
    valueElement.set_name("string");
    valueElement.append_child(pugi::node_pcdata).set_value(valueText.c_str());
}

bool PropertyListFile::remove(std::string_view key) {
    bool removed = false;
    for (pugi::xml_node found = findKey(key); found; found = findKey(key)) {
        removeEntry(dictionary(), found);
        removed = true;
    }
    return removed;
}

void PropertyListFile::save() const {
    PropertyListReplacement replacement = stage();
    replacement.swapIn();
    replacement.commit();
}

PropertyListReplacement PropertyListFile::stage() const {
    // Never write what would not read back as meant.
    const std::string bytes = writeList(m_list);
    plist::ParsedList reread;
    if (!readList(bytes, reread).empty() || !sameValues(reread.document, m_list.document)) {
        refuse(m_file, "its new version would not read back as written, so it was left as it was");
    }

    std::error_code error;
    if (!m_confined) {
        fs::create_directories(m_within, error);
    }
    const auto cannotWrite = [&](const std::string& where) {
        throw Failure(causeOfErrno(error.value()),
                      "cannot write the preferences file '" + m_file.string() + "': " + where + " (" +
                          error.message() + "); check that you may write there",
                      error.message());
    };
    const Directory folder = folderOf(m_within, m_relative, true, error);
    if (error) {
        cannotWrite("its folder cannot be made or opened");
    }
    const std::string name = nameOf(m_relative);
    mode_t mode = kNewFileMode;
    const std::optional<FileInfo> existing = folder.entryInfo(name, error);
    if (existing && existing->isFile()) {
        mode = existing->permissions;
    }

    std::string temporary;
    File file;
    for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
        temporary = "." + name + "." + randomSuffix();
        file = folder.createFile(temporary, kNewFileMode, error);
        if (error && error != std::errc::file_exists) {
            cannotWrite("a new file cannot be made beside it");
        }
    }
    if (!file.isOpen()) {
        cannotWrite("a new file cannot be made beside it");
    }
    // The replacement holds the folder from here on, so that a failed write removes the new file.
    std::error_code unused;
    PropertyListReplacement replacement(folderOf(m_within, m_relative, false, unused), name, temporary,
                                        existing.has_value(), m_file);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!file.write({data, bytes.size()}, error) || !file.sync(error) || !file.close(error) ||
        !folder.setPermissions(temporary, mode, error)) {
        cannotWrite("the new version cannot be written");
    }
    return replacement;
}

}  // namespace plugwell

// libFuzzer over the property-list reader and writer, through the preferences file the debug-mode
// switch edits. Whatever the reader accepts, the writer writes a file that reads back the same:
// saved unchanged, with a key set, with a key removed and with an existing key replaced, every key
// keeps its value (or takes the new one) and no key appears or vanishes. Saving what was just read
// back changes no byte. A file the reader refuses is left alone, and so is one the writer refuses to
// write (a text that would not read back as meant); any other exception or a crash is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "../support/FuzzSupport.h"
#include "platform/Failure.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListSyntax.h"
#include "platform/TemporaryFolder.h"

namespace {
namespace fs = std::filesystem;
using namespace plugwell;
using fuzz::finding;

constexpr std::string_view kSwitch = "PlayerDebugMode";

struct Preferences {
    Preferences()
        : root(fs::temp_directory_path()),
          folder(root.path() / "Library" / "Preferences"),
          file(folder / "com.adobe.CSXS.11.plist") {
        fs::create_directories(folder);
    }
    TemporaryFolder root;
    fs::path folder;
    fs::path file;
};

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys of the top dictionary, found with the parser on its own (the first <plist> element,
// its <dict>), so that a writer that loses its place among the nodes cannot hide it.
std::set<std::string> keysIn(const std::string& bytes) {
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_full | pugi::parse_ws_pcdata)) {
        return {};
    }
    const auto element = [](pugi::xml_node parent, std::string_view name) {
        for (pugi::xml_node child : parent.children()) {
            if (child.type() == pugi::node_element && name == child.name()) {
                return child;
            }
        }
        return pugi::xml_node();
    };
    std::set<std::string> keys;
    for (pugi::xml_node key : element(element(document, "plist"), "dict").children("key")) {
        keys.insert(plist::textOf(key));
    }
    return keys;
}

using Values = std::map<std::string, std::optional<PropertyListValue>>;

// The value of every key the document holds: the reader sees each one.
Values valuesOf(const PropertyListFile& list, const std::set<std::string>& keys) {
    Values values;
    for (const std::string& key : keys) {
        values[key] = list.value(key);
        if (!values[key]) {
            finding("the list as read lacks its key '" + key + "'");
        }
    }
    return values;
}

std::string shown(const std::optional<PropertyListValue>& value) {
    return value ? "<" + value->type + ">" + value->text : std::string("(none)");
}

// Reads the file back after `step`; a list that no longer reads is a finding.
PropertyListFile readBack(const Preferences& preferences, const std::string& step) {
    try {
        return PropertyListFile(preferences.file, preferences.root.path());
    } catch (const Failure& failure) {
        finding("the list " + step + " no longer reads: " + failure.what());
    }
}

// The list on disk holds exactly the keys of `expected`, each with its value.
void expectList(const Preferences& preferences, const Values& expected, const std::string& step) {
    const PropertyListFile list = readBack(preferences, step);
    std::set<std::string> keys = keysIn(readBytes(preferences.file));
    for (const auto& [key, value] : expected) {
        if (value && keys.count(key) == 0) {
            finding("the list " + step + " lost the key '" + key + "'");
        }
        keys.erase(key);
        const std::optional<PropertyListValue> found = list.value(key);
        if (found.has_value() != value.has_value() ||
            (found && (found->type != value->type || found->text != value->text))) {
            finding("the list " + step + " reads '" + key + "' as " + shown(found) + ", not " + shown(value));
        }
    }
    if (!keys.empty()) {
        finding("the list " + step + " gained the key '" + *keys.begin() + "'");
    }
}

// Saves the list, or leaves the file as it was when the writer refuses (a new text that would not
// read back as meant is never written); false when refused.
bool saved(const PropertyListFile& list, const Preferences& preferences, const std::string& step) {
    const std::string before = readBytes(preferences.file);
    try {
        list.save();
        return true;
    } catch (const Failure& failure) {
        if (readBytes(preferences.file) != before) {
            finding("the list refused " + step + " changed the file: " + failure.what());
        }
        return false;
    }
}

// A text with what XML escapes, and a few printable bytes of the input.
std::string newText(std::string_view input) {
    std::string text = "<a & \"b\" 'c'> ]]> \t";
    for (const char c : input.substr(0, 16)) {
        if (c >= 0x20 && c <= 0x7e) {
            text += c;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Preferences preferences;
    const std::string_view input = fuzz::asText(data, size);
    fuzz::writeBytes(preferences.file, input);
    std::optional<PropertyListFile> original;
    try {
        original.emplace(preferences.file, preferences.root.path());
    } catch (const Failure&) {
        return 0;  // refused, and so never written
    }
    Values values = valuesOf(*original, keysIn(std::string(input)));

    if (!saved(*original, preferences, "unchanged")) {
        return 0;
    }
    expectList(preferences, values, "saved unchanged");
    const std::string once = readBytes(preferences.file);
    if (saved(readBack(preferences, "saved unchanged"), preferences, "once more") &&
        readBytes(preferences.file) != once) {
        finding("saving a list that was just saved changes it");
    }

    PropertyListFile list = readBack(preferences, "saved unchanged");
    list.setString(kSwitch, "1");
    if (!saved(list, preferences, "with the switch set")) {
        return 0;
    }
    Values switched = values;
    switched[std::string(kSwitch)] = PropertyListValue{"string", "1"};
    expectList(preferences, switched, "with the switch set");

    list = readBack(preferences, "with the switch set");
    if (!list.remove(kSwitch)) {
        finding("the switch just set cannot be removed");
    }
    if (!saved(list, preferences, "with the switch removed")) {
        return 0;
    }
    values.erase(std::string(kSwitch));
    expectList(preferences, values, "with the switch removed");

    if (!values.empty()) {
        const std::string key = values.begin()->first;
        const std::string text = newText(input);
        list = readBack(preferences, "with the switch removed");
        list.setString(key, text);
        if (saved(list, preferences, "with a key replaced")) {
            values[key] = PropertyListValue{"string", text};
            expectList(preferences, values, "with a key replaced");
        }
    }
    return 0;
}

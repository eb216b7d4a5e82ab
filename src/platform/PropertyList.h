#pragma once

#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/PropertyListReplacement.h"
#include "platform/PropertyListText.h"

namespace plugwell {

// One top-level value of a property list: its element name ("string", "integer", "true", "dict", ...)
// and, for the scalar kinds, its text.
struct PropertyListValue {
    std::string type;
    std::string text;
};

// An XML property list file whose top level is a dictionary, edited in place: only the keys that
// are set or removed change, every other key and value (of any kind), comment and layout is kept.
class PropertyListFile {
public:
    // Reads `file`; a file that does not exist reads as an empty dictionary. Throws a Failure
    // naming the file when it is a binary property list or not a well-formed XML property list,
    // so that it is never overwritten.
    explicit PropertyListFile(std::filesystem::path file);
    // The same for a file that must lie inside `confinement`: it is reached beneath that folder
    // through no link, except that a link in the file's own place is followed when it leads to a
    // file inside `confinement` with no further link. Anything else is refused, naming the file.
    PropertyListFile(std::filesystem::path file, const std::filesystem::path& confinement);

    const std::filesystem::path& path() const { return m_file; }
    bool exists() const { return m_exists; }

    std::optional<PropertyListValue> value(std::string_view key) const;
    // Sets `key` to a string, replacing a value of any kind; the first occurrence keeps its place.
    void setString(std::string_view key, std::string_view text);
    // Removes every occurrence of `key`; false when there was none.
    bool remove(std::string_view key);

    // Writes the list through a temporary file in the same folder and a rename, creating the
    // folder when it is missing; an existing file keeps its permissions. Throws on failure, and
    // then the file on disk is the one it was; so too when the new text would not read back as
    // the values meant.
    void save() const;
    // Writes the new list beside the file, for the caller to swap in; creates missing folders.
    PropertyListReplacement stage() const;

private:
    void locate(const std::filesystem::path& confinement);
    std::string readBytes();
    void parse(const std::string& bytes);

    pugi::xml_node dictionary() const;
    pugi::xml_node findKey(std::string_view key) const;

    std::filesystem::path m_file;
    std::filesystem::path m_within;  // the folder the file is reached beneath
    std::string m_relative;          // the file itself, beneath m_within, '/'-separated
    bool m_confined = false;
    plist::ParsedList m_list;
    bool m_exists = false;
};

}  // namespace plugwell

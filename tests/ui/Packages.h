#pragma once

#include <filesystem>
#include <string>

namespace plugwell::test {

// A plain CEP package for Photoshop whose index page reads `marker`; the extension is named
// after the marker.
std::string plainPackage(const std::string& marker);

// A package with an install descriptor "Suite v2.1" by "Example Co": a nested CEP package
// installed as "com.example.suite" and Photoshop actions; `license` empty leaves the
// agreement out.
std::string descriptorPackage(const std::string& license);

// Writes bytes to a file, creating its folder; returns the file.
std::filesystem::path writeBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace plugwell::test

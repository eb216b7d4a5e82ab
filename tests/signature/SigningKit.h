#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace plugwell::test {

// A key and a self-signed certificate made at test time, and packages signed with them by the
// xmlsec1 tool the way the vendor's signing tool lays them out.
class SigningKit {
public:
    // Validity in days relative to now; negative values lie in the past.
    SigningKit(const std::filesystem::path& folder, const std::string& commonName, int fromDays, int toDays);

    static bool toolAvailable();

    // Writes META-INF/signatures.xml into the package folder covering every file in it, or exactly
    // `references` (URI → file whose digest it carries) when given.
    void sign(const std::filesystem::path& package,
              const std::map<std::string, std::filesystem::path>& references = {}) const;

private:
    std::filesystem::path m_key;
    std::filesystem::path m_cert;
};

void writeFile(const std::filesystem::path& file, const std::string& content);
// Defined with the shared test helpers (Sandbox.h).
std::string readFile(const std::filesystem::path& file);

}  // namespace plugwell::test

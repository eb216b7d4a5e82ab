#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZipWriter.h"
#include "install/InstallPrompter.h"
#include "platform/CommandScript.h"
#include "platform/WellKnownFolders.h"

namespace plugwell::test {

class Sandbox;

// Answers the check's question and the information and license dialogs from a script, and
// remembers what it was asked and shown.
class ScriptedPrompter : public InstallPrompter {
public:
    explicit ScriptedPrompter(bool answer = true, bool goAhead = true)
        : m_answer(answer), m_goAhead(goAhead) {}
    bool approve(ExtensionDetails& details) override {
        shown.push_back(details);
        return m_answer;
    }
    bool confirmRisks(const std::vector<std::string>& reasons) override {
        asked.push_back(reasons);
        return m_goAhead;
    }
    std::vector<ExtensionDetails> shown;
    std::vector<std::vector<std::string>> asked;  // the reasons of each question the check put

private:
    bool m_answer;
    bool m_goAhead;
};

// Text as an XML attribute value (inside double quotes), line breaks kept.
std::string xmlAttribute(const std::string& text);

// A <file> element; absent attributes are left out.
std::string fileEntry(const std::optional<std::string>& type, const std::string& source,
                      const std::string& destination = "", const std::string& products = "");

// An install descriptor with the usual header elements around `files` (the <file> elements).
std::string descriptorXml(const std::string& files, const std::string& license = "<![CDATA[Be nice.]]>",
                          const std::string& filesAttributes = "");

// The sandbox's folders with the private temporary folders inside the sandbox, where a test can
// watch them, and the shared extensions folder made.
WellKnownFolders sandboxFolders(const Sandbox& box);

// A plain CEP package (bundle id "com.example.<marker>"): a manifest and an index page holding
// `marker`, plus `extra` files.
ZipWriter cepPackage(const std::string& marker,
                     const std::vector<std::pair<std::string, std::string>>& extra = {});

// Each command as one line, words joined by single blanks, for comparisons.
std::vector<std::string> lines(const CommandScript& script);

// Every path below `root` with the content of each file, links shown as links; `skip` is left out.
std::vector<std::string> snapshot(const std::filesystem::path& root, const std::filesystem::path& skip = {});

// Whether `folder` comes to hold nothing but `kept` (names) within a generous deadline: what an
// install only has left to delete goes in a process of its own, after the install has returned.
bool settlesTo(const std::filesystem::path& folder, const std::vector<std::string>& kept);

// The id of a process that has ended: a child started and reaped here.
std::int64_t endedProcess();

}  // namespace plugwell::test

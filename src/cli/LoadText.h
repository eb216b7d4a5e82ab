#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "catalogue/LoadModel.h"

namespace plugwell::cli {

// The JSON of the load model, shared by doctor, check and list so that they say the same.
// [{"code", "message", "fix"}]
void writeReasonsJson(std::ostream& out, const std::vector<LoadProblem>& reasons);
// [{"code", "name", "version", "cep", "loads", "reasons"}]; `extensionReasons` are added to each
// host's own (check and list have no place for reasons that stop the extension everywhere).
void writeHostLoadsJson(std::ostream& out, const std::vector<HostLoad>& hosts,
                        const std::vector<LoadProblem>& extensionReasons = {});
// The per-host form of a whole verdict, for check and list: the reasons that stop the extension
// everywhere are told with each host (a host code CEP does not know stops none of them).
void writeLoadsJson(std::ostream& out, const LoadVerdict& verdict);

// "Photoshop 2024 (25.0)", safe for a terminal.
std::string hostText(const AdobeApp& host);
// Where it loads and where not, one line each, with the reason and the fix, indented by `indent`.
void printHostLoads(std::ostream& out, const std::vector<HostLoad>& hosts, const std::string& indent);
// A reason and its fix, indented.
void printReason(std::ostream& out, const LoadProblem& reason, const std::string& indent);

}  // namespace plugwell::cli

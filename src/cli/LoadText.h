#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "catalogue/LoadModel.h"

namespace plugwell::cli {

// The JSON of the load model, shared by doctor, check and list so that they say the same.
// [{"code", "message", "fix"}]
void writeReasonsJson(std::ostream& out, const std::vector<LoadProblem>& reasons);
// [{"code", "name", "version", "cep", "loads", "reasons"}]
void writeHostLoadsJson(std::ostream& out, const std::vector<HostLoad>& hosts);

// "Photoshop 2024 (25.0)", safe for a terminal.
std::string hostText(const AdobeApp& host);
// Where it loads and where not, one line each, with the reason and the fix, indented by `indent`.
void printHostLoads(std::ostream& out, const std::vector<HostLoad>& hosts, const std::string& indent);
// A reason and its fix, indented.
void printReason(std::ostream& out, const LoadProblem& reason, const std::string& indent);

}  // namespace plugwell::cli

/*
 * Builds and writes the single JSON object of an install or removal outcome. failure() fills only
 * cause, message and details, leaving ok false and change empty. writeOutcomeJson always writes
 * the extensions and warnings, and adds the error object only when ok is false.
 */
#include "cli/OutcomeJson.h"

#include <utility>

#include "cli/Json.h"

namespace plugwell::cli {

OutcomeReport OutcomeReport::failure(Cause cause, std::string message, std::string details) {
    OutcomeReport report;
    report.cause = cause;
    report.message = std::move(message);
    report.details = std::move(details);
    return report;
}

void writeWarningsJson(std::ostream& out, const std::vector<Warning>& warnings) {
    out << '[';
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // Warning codes are written by the name warningCodeName gives them.
        out << (i ? ", " : "") << "{\"code\": " << json::quote(warningCodeName(warnings[i].code))
            << ", \"message\": " << json::quote(warnings[i].message) << '}';
    }
    out << ']';
}

void writeOutcomeJson(std::ostream& out, const OutcomeReport& report) {
    out << "{\"schemaVersion\": " << kSchemaVersion << ", \"ok\": " << (report.ok ? "true" : "false")
        << ", \"change\": " << (report.change.empty() ? std::string("null") : json::quote(report.change))
        << ", \"extensions\": [";
    for (std::size_t i = 0; i < report.extensions.size(); ++i) {
        const ActedOn& e = report.extensions[i];
        out << (i ? ", " : "") << "{\"bundleId\": " << json::quote(e.bundleId)
            << ", \"version\": " << json::quote(e.version) << ", \"path\": " << json::quote(e.path)
            << ", \"scope\": " << json::quote(e.scope) << ", \"change\": " << json::quote(e.change) << '}';
    }
    out << "], \"warnings\": ";
    writeWarningsJson(out, report.warnings);
    // Cause, message and details are read only here, so on a successful report their values never
    // reach the output.
    if (!report.ok) {
        out << ", \"error\": {\"cause\": " << json::quote(causeName(report.cause))
            << ", \"message\": " << json::quote(report.message)
            << ", \"details\": " << json::quote(report.details) << '}';
    }
    out << "}\n";
}

}  // namespace plugwell::cli

/*
 * Validates the pack options, builds a PackRequest from them and hands it to the engine, then
 * reports the file count, byte count and signing state. The password is read only when a
 * certificate is given. A Failure thrown by packing is printed with its details and turned into
 * kFailed.
 */
#include <ostream>

#include "cli/Cli.h"
#include "cli/PasswordFile.h"
#include "cli/TerminalText.h"
#include "platform/Failure.h"

namespace plugwell::cli {

int packCommand(Context& context) {
    const Options& options = context.options;
    if (!options.out)
        throw UsageError("pack needs --out PACKAGE.zxp");
    // Signing options without --cert are a usage error rather than being ignored.
    if (!options.cert && (options.passwordFile || options.timestamp || options.rsaSha256))
        throw UsageError("--password-file, --timestamp and --rsa-sha256 go with --cert");
    PackRequest request;
    request.folder = options.operands.front();
    request.output = *options.out;
    if (options.cert) {
        request.certificate = *options.cert;
        request.password = readPassword(context);
    }
    // An absent --timestamp becomes an empty URL.
    request.timestampUrl = options.timestamp.value_or("");
    request.rsaSha256 = options.rsaSha256;
    request.force = options.force;
    PackReport report;
    try {
        report = context.engine.pack(request);
    } catch (const Failure& failure) {
        // The system's or the library's own words say what the plain ones cannot (which TLS check
        // failed, what the authority said).
        context.err << "plugwell-cli: " << terminalText(failure.message())
                    << (failure.details().empty() ? "" : " (" + terminalText(failure.details()) + ")")
                    << '\n';
        // Only Failure is caught here; any other exception leaves the function.
        return kFailed;
    }
    for (const std::string& warning : report.warnings)
        context.err << "plugwell-cli: warning: " << terminalText(warning) << '\n';
    context.out << "Packed " << report.files << (report.files == 1 ? " file" : " files") << " into "
                << terminalText(request.output.string()) << " (" << report.bytes << " bytes), ";
    // An unsigned package ends the line with a note on debug mode; a signed one names the signer
    // and says whether it was time-stamped.
    if (!report.signedBy)
        context.out << "unsigned: hosts load it only with debug mode on.\n";
    else
        context.out << "signed by \"" << terminalText(report.signer) << "\""
                    << (report.timestamped ? ", time-stamped" : ", without a time-stamp") << ".\n";
    return kDone;
}

}  // namespace plugwell::cli

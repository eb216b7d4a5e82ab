/*
 * Handles "cert new". It checks the subcommand and the required --subject and --out, parses an
 * optional --days, and reads a non-empty password. It then has the engine make a self-signed
 * certificate at --out and prints its signer, key size and end date.
 */
#include <charconv>
#include <ostream>

#include "cli/Cli.h"
#include "cli/PasswordFile.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {

int certCommand(Context& context) {
    const Options& options = context.options;
    if (options.operands.front() != "new")
        throw UsageError("cert knows only 'new'");
    if (!options.subject)
        throw UsageError(
            "cert new needs --subject (a name such as \"Jane Doe\" or \"/C=US/O=Tone Works/CN=Jane Doe\")");
    if (!options.out)
        throw UsageError("cert new needs --out CERT.p12");
    CertificateRequest request;
    request.subject = *options.subject;
    if (options.days) {
        const std::string& text = *options.days;
        // from_chars must use up the whole text, so "30d" or an empty string is refused, and so is
        // anything outside 1 to 36500 days. Without --days, request.days keeps the
        // CertificateRequest default.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), request.days);
        if (error != std::errc() || end != text.data() + text.size() || request.days < 1 ||
            request.days > 36500)
            throw UsageError("--days needs a number of days from 1 to 36500");
    }
    const std::string password = readPassword(context);
    // An empty password is refused before the engine is called, so no file is made at --out.
    if (password.empty())
        throw UsageError("the password file's first line is empty: a key file needs a password");
    const MadeCertificate made = context.engine.makeCertificate(request, password, *options.out);
    // The path and the signer pass through terminalText before they reach the terminal.
    context.out << "Made " << terminalText(*options.out) << ": a self-signed code-signing certificate for \""
                << terminalText(made.signer) << "\" (RSA " << made.keyBits << ", SHA-256), valid until "
                << made.notAfter << ".\n";
    return kDone;
}

}  // namespace plugwell::cli

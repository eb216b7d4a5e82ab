#include "cli/Cli.h"

#include <iostream>
#include <map>
#include <set>

#include "cli/TerminalText.h"
#include "platform/Executable.h"
#include "platform/PrivilegedRunner.h"
#include "platform/Terminal.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsageText =
    "Usage:\n"
    "  plugwell-cli [--root DIR] hosts [--product WORD] [--json]\n"
    "  plugwell-cli [--root DIR] list [--host CODE] [--all] [--json]\n"
    "  plugwell-cli [--root DIR] check PACKAGE [--user] [--json]\n"
    "  plugwell-cli [--root DIR] install PACKAGE [--user] [--yes]\n"
    "  plugwell-cli [--root DIR] remove ID_OR_FOLDER [--user] [--yes]\n"
    "  plugwell-cli [--root DIR] debug-mode [on|off] [--json]\n"
    "  plugwell-cli [--root DIR] doctor [ID_OR_FOLDER] [--host CODE] [--json] [--fix] [--yes]\n"
    "  plugwell-cli inspect PACKAGE [--json]\n"
    "  plugwell-cli lint FOLDER|PACKAGE [--json]\n"
    "  plugwell-cli cert new --subject TEXT --out CERT.p12 --password-file FILE [--days N]\n"
    "  plugwell-cli pack FOLDER --out PACKAGE.zxp [--cert CERT.p12 --password-file FILE]\n"
    "               [--timestamp URL] [--rsa-sha256] [--force]\n"
    "  plugwell-cli --help | --version\n"
    "\n"
    "Lists, installs and removes the CEP extensions of the Adobe host applications.\n"
    "\n"
    "Commands:\n"
    "  hosts     the host applications found in the product catalogue files\n"
    "  list      the installed extensions, for all users and for you, all or those declared\n"
    "            for one host code\n"
    "  check     what installing a package would do here, and whether to: the extensions and\n"
    "            their version change, the hosts they fit, what goes where, the signature,\n"
    "            warnings and a verdict (install, ask or refuse); changes nothing\n"
    "  install   installs a ZXP package after the summary of check (asks for the license\n"
    "            terms, and when the verdict is ask, unless --yes)\n"
    "  remove    removes an extension, named by bundle id or folder name; when both your\n"
    "            folder and the shared one hold it, asks which (--user picks yours)\n"
    "  debug-mode\n"
    "            shows, or switches on or off, the setting that lets hosts load unsigned\n"
    "            extensions (PlayerDebugMode of CEP 4 to 12, for the user)\n"
    "  doctor    whether each installed extension (or the one named) loads in each host it is\n"
    "            for, and if not, why and how to fix it; exit status 1 when one does not load;\n"
    "            --fix carries out the safe fixes, each confirmed (unless --yes), and judges again\n"
    "  inspect   checks every entry of a ZXP package without writing anything\n"
    "  lint      what to fix in an extension folder (or package) before packing it: manifest\n"
    "            faults, files it names that are missing, links, '#' in names; exit 1 if any\n"
    "  cert new  makes a self-signed code-signing certificate and key (PKCS#12)\n"
    "  pack      makes a ZXP package of a folder, signed with --cert, time-stamped with\n"
    "            --timestamp; the same folder and certificate give the same bytes\n"
    "\n"
    "Options:\n"
    "  --root DIR       work on a sandbox root laid out like a Mac instead of the system\n"
    "  --product WORD   only hosts whose product word is WORD (e.g. photoshop)\n"
    "  --host CODE      only extensions that declare the host code (e.g. PHXS)\n"
    "  --user           the extensions folder in your own Library (no password needed)\n"
    "  --all            also the host vendor's own extensions (com.adobe...), hidden otherwise\n"
    "  --json           machine-readable output\n"
    "  --yes            do not ask: accept the license terms, confirm the removal or the fixes\n"
    "  --fix            doctor: switch debug mode on for unsigned extensions, move an extension\n"
    "                   one folder too deep into place, rename a folder holding '#'\n"
    "  --out FILE       cert, pack: the file to write\n"
    "  --password-file FILE\n"
    "                   cert, pack: the PKCS#12 password is its first line ('-': standard input)\n"
    "  --timestamp URL  pack: the RFC 3161 time-stamp authority (http or https)\n"
    "  --force          pack: pack even a folder lint finds broken\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage error, 3 declined or cancelled.\n";

constexpr std::size_t kOperandsChecked = static_cast<std::size_t>(-1);

struct CommandSpec {
    int (*function)(Context&);
    std::size_t operands;  // kOperandsChecked: the command checks its own
    std::set<std::string> options;
    bool touchesExtensions = false;  // settles what an install stopped half-way left, first
};

const std::map<std::string, CommandSpec>& commands() {
    static const std::map<std::string, CommandSpec> table = {
        {"hosts", {hostsCommand, 0, {"--product", "--json", "--root"}}},
        {"list", {listCommand, 0, {"--host", "--all", "--json", "--root"}, true}},
        {"install", {installCommand, 1, {"--yes", "--user", "--root"}, true}},
        {"remove", {removeCommand, 1, {"--yes", "--user", "--root"}, true}},
        {"inspect", {inspectCommand, 1, {"--json"}}},
        {"check", {checkCommand, 1, {"--json", "--user", "--root"}, true}},
        {"debug-mode", {debugModeCommand, kOperandsChecked, {"--json", "--root"}}},
        {"doctor",
         {doctorCommand, kOperandsChecked, {"--host", "--all", "--json", "--fix", "--yes", "--root"}, true}},
        {"lint", {lintCommand, 1, {"--json"}}},
        {"cert", {certCommand, 1, {"--subject", "--out", "--password-file", "--days"}}},
        {"pack",
         {packCommand, 1, {"--out", "--cert", "--password-file", "--timestamp", "--rsa-sha256", "--force"}}},
    };
    return table;
}

// The value options of lint, cert and pack.
std::optional<std::string>* developerValue(Options& options, const std::string& name) {
    const std::map<std::string, std::optional<std::string>*> values = {
        {"--out", &options.out},
        {"--cert", &options.cert},
        {"--password-file", &options.passwordFile},
        {"--timestamp", &options.timestamp},
        {"--subject", &options.subject},
        {"--days", &options.days}};
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second;
}

std::string versionText() {
    return std::string(PLUGWELL_VERSION) + " (" + std::to_string(PLUGWELL_BUILD_NUMBER) + ")";
}

}  // namespace

Options parseArguments(const std::vector<std::string>& arguments) {
    Options options;
    std::set<std::string> seen;
    const auto value = [&](std::size_t& i, const std::string& name) {
        if (i + 1 >= arguments.size()) {
            throw UsageError(name + " needs a value");
        }
        return arguments[++i];
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() > 2 && argument.rfind("--", 0) == 0) {
            std::string name = argument;
            std::optional<std::string> inlineValue;
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
            if (!seen.insert(name).second) {
                throw UsageError(name + " given twice");
            }
            const auto take = [&] { return inlineValue ? *inlineValue : value(i, name); };
            if (name == "--root") {
                options.root = take();
            } else if (name == "--product") {
                options.product = take();
            } else if (name == "--host") {
                options.host = take();
            } else if (const auto developer = developerValue(options, name)) {
                *developer = take();
            } else if (name == "--json" || name == "--yes" || name == "--user" || name == "--all" ||
                       name == "--fix" || name == "--help" || name == "--version" || name == "--force" ||
                       name == "--rsa-sha256") {
                if (inlineValue) {
                    throw UsageError(name + " takes no value");
                }
                options.json |= name == "--json";
                options.yes |= name == "--yes";
                options.user |= name == "--user";
                options.all |= name == "--all";
                options.fix |= name == "--fix";
                options.force |= name == "--force";
                options.rsaSha256 |= name == "--rsa-sha256";
                if (name == "--help" || name == "--version") {
                    options.command = name;
                }
            } else {
                throw UsageError("unknown option " + name);
            }
        } else if (options.command.empty()) {
            options.command = argument;
        } else if (options.command.rfind("--", 0) != 0) {
            options.operands.push_back(argument);
        }
    }
    if (options.command == "--help" || options.command == "--version") {
        return options;
    }
    if (options.command.empty()) {
        throw UsageError("no command given");
    }
    const auto spec = commands().find(options.command);
    if (spec == commands().end()) {
        throw UsageError("unknown command '" + options.command + "'");
    }
    for (const std::string& name : seen) {
        if (!spec->second.options.count(name)) {
            throw UsageError(name + " does not apply to " + options.command);
        }
    }
    if (spec->second.operands != kOperandsChecked && options.operands.size() != spec->second.operands) {
        throw UsageError(options.command +
                         (spec->second.operands == 0 ? " takes no operand" : " needs one operand"));
    }
    return options;
}

int reportOutcome(Context& context, const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Succeeded:
            return kDone;
        case Outcome::Status::Declined:
        case Outcome::Status::Cancelled:
            context.err << "plugwell-cli: " << terminalText(outcome.fullText()) << '\n';
            return kDeclined;
        case Outcome::Status::Failed:
            break;
    }
    context.err << "plugwell-cli: " << terminalText(outcome.fullText()) << '\n';
    return kFailed;
}

bool confirm(Context& context, const std::string& question) {
    context.out << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(context.in, answer)) {
        context.out << '\n';
        return false;
    }
    // No terminal echoes an answer read from a pipe; echo it so the transcript reads line by line.
    if (&context.in == &std::cin && !isTerminal(StandardStream::Input)) {
        context.out << answer << '\n';
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err) {
    Options options;
    try {
        options = parseArguments(arguments);
    } catch (const UsageError& error) {
        err << "plugwell-cli: " << error.what() << "\n"
            << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    if (options.command == "--help") {
        out << kUsageText;
        return kDone;
    }
    if (options.command == "--version") {
        out << versionText() << '\n';
        return kDone;
    }
    try {
        WellKnownFolders folders = WellKnownFolders::forSystem();
        if (options.root) {
            std::error_code error;
            if (!fs::is_directory(*options.root, error)) {
                err << "plugwell-cli: the root folder '" << options.root->string() << "' does not exist\n";
                return kFailed;
            }
            folders = WellKnownFolders::forRoot(*options.root);
        }
        // Made now, used only when a script needs administrator rights (a system-wide install or
        // a removal the user's own rights cannot do).
        const std::unique_ptr<PrivilegedRunner> runner =
            PrivilegedRunner::create(folders, executableDirectory(), /*directWhenRoot=*/true);
        const Engine engine(folders, runner.get());
        Context context{options, engine, in, out, err};
        const CommandSpec& command = commands().at(options.command);
        if (command.touchesExtensions) {
            for (const Warning& done : engine.finishInterruptedInstalls()) {
                err << "plugwell-cli: note: " << terminalText(done.message) << '\n';
            }
        }
        return command.function(context);
    } catch (const UsageError& error) {
        err << "plugwell-cli: " << error.what() << "\n"
            << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    } catch (const std::exception& error) {
        err << "plugwell-cli: " << terminalText(error.what()) << '\n';
        return kFailed;
    }
}

}  // namespace plugwell::cli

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
    "  plugwell-cli [--root DIR] install PACKAGE [--user] [--yes] [--reinstall]\n"
    "  plugwell-cli [--root DIR] remove ID_OR_FOLDER [--user] [--yes]\n"
    "  plugwell-cli [--root DIR] debug-mode [on|off] [--json]\n"
    "  plugwell-cli [--root DIR] disable|enable ID [--user | --system] [--yes] [--json]\n"
    "  plugwell-cli [--root DIR] doctor [ID_OR_FOLDER] [--host CODE] [--json] [--fix] [--yes]\n"
    "  plugwell-cli inspect PACKAGE [--json]\n"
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
    "  disable   moves an extension out of the folder hosts read, into Plugwell's Disabled\n"
    "            folder of its scope; nothing is deleted\n"
    "  enable    puts a disabled extension back\n"
    "  inspect   checks every entry of a ZXP package without writing anything\n"
    "\n"
    "Options:\n"
    "  --root DIR       work on a sandbox root laid out like a Mac instead of the system\n"
    "  --product WORD   only hosts whose product word is WORD (e.g. photoshop)\n"
    "  --host CODE      only extensions that declare the host code (e.g. PHXS)\n"
    "  --user           the extensions folder in your own Library (no password needed)\n"
    "  --system         disable, enable: the shared extensions folder, for all users\n"
    "  --all            also the host vendor's own extensions (com.adobe...), hidden otherwise\n"
    "  --json           machine-readable output\n"
    "  --yes            do not ask: accept the license terms, confirm the removal or the fixes\n"
    "  --reinstall      install: replace the installed copy even when it is the same version\n"
    "                   and unchanged (otherwise nothing is done)\n"
    "  --fix            doctor: switch debug mode on for unsigned extensions, move an extension\n"
    "                   one folder too deep into place, rename a folder holding '#'\n"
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
        {"install", {installCommand, 1, {"--yes", "--user", "--reinstall", "--root"}, true}},
        {"remove", {removeCommand, 1, {"--yes", "--user", "--root"}, true}},
        {"inspect", {inspectCommand, 1, {"--json"}}},
        {"disable", {disableCommand, 1, {"--yes", "--user", "--system", "--json", "--root"}, true}},
        {"enable", {enableCommand, 1, {"--yes", "--user", "--system", "--json", "--root"}, true}},
        {"check", {checkCommand, 1, {"--json", "--user", "--root"}, true}},
        {"debug-mode", {debugModeCommand, kOperandsChecked, {"--json", "--root"}}},
        {"doctor",
         {doctorCommand, kOperandsChecked, {"--host", "--all", "--json", "--fix", "--yes", "--root"}, true}},
    };
    return table;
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
            } else if (name == "--json" || name == "--yes" || name == "--user" || name == "--all" ||
                       name == "--fix" || name == "--reinstall" || name == "--system" || name == "--help" ||
                       name == "--version") {
                if (inlineValue) {
                    throw UsageError(name + " takes no value");
                }
                options.json |= name == "--json";
                options.yes |= name == "--yes";
                options.user |= name == "--user";
                options.system |= name == "--system";
                options.all |= name == "--all";
                options.fix |= name == "--fix";
                options.reinstall |= name == "--reinstall";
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
    } catch (const std::exception& error) {
        err << "plugwell-cli: " << terminalText(error.what()) << '\n';
        return kFailed;
    }
}

}  // namespace plugwell::cli

/*
 * Turns a command line into a checked Options record and dispatches it through a static table that
 * fixes, per command, its operand count, the options it accepts and whether interrupted installs
 * are settled first. run parses before touching anything, so usage errors, help and --version need
 * no machine. Otherwise it picks the system or sandbox folders, switches to another user's folders
 * under --for-user, builds a privileged runner and an engine, and hands them with the streams to
 * the command in a Context. Usage faults exit with status 2 and a hint, other exceptions with 1.
 * Helpers the commands share live here too.
 */
#include "cli/Cli.h"

#include <iostream>
#include <map>
#include <set>

#include "cli/CommandHelp.h"
#include "cli/TerminalText.h"
#include "platform/Executable.h"
#include "platform/PlayerDebugMode.h"
#include "platform/PrivilegedRunner.h"
#include "platform/Terminal.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

// The largest size_t, which no operand list can reach, marks a command that counts its own
// operands (debug-mode, doctor and help). parseArguments then skips the count check for it.
constexpr std::size_t kOperandsChecked = static_cast<std::size_t>(-1);

struct CommandSpec {
    int (*function)(Context&);
    std::size_t operands;  // kOperandsChecked: the command checks its own
    std::set<std::string> options;
    bool touchesExtensions = false;  // settles what an install stopped half-way left, first
};

// Options every command that works on a machine takes.
const std::set<std::string> kMachine = {"--root", "--for-user"};

std::set<std::string> machineOptions(std::set<std::string> own) {
    own.insert(kMachine.begin(), kMachine.end());
    return own;
}

// Built once, on the first call. Rows without machineOptions (inspect, lint, cert, pack, help)
// accept neither --root nor --for-user, so giving one is a usage error. help accepts no option at
// all, so 'help --json' is rejected.
const std::map<std::string, CommandSpec>& commands() {
    static const std::map<std::string, CommandSpec> table = {
        {"hosts", {hostsCommand, 0, machineOptions({"--product", "--json"})}},
        {"list", {listCommand, 0, machineOptions({"--host", "--all", "--all-users", "--json"}), true}},
        {"install",
         {installCommand, 1,
          machineOptions({"--yes", "--user", "--json", "--allow-downgrade", "--allow-unverified",
                          "--allow-no-host", "--force", "--reinstall"}),
          true}},
        {"remove", {removeCommand, 1, machineOptions({"--yes", "--user", "--system", "--json"}), true}},
        {"inspect", {inspectCommand, 1, {"--json"}}},
        {"check", {checkCommand, 1, machineOptions({"--json", "--user"}), true}},
        {"debug-mode", {debugModeCommand, kOperandsChecked, machineOptions({"--json"})}},
        {"disable", {disableCommand, 1, machineOptions({"--yes", "--user", "--system", "--json"}), true}},
        {"enable", {enableCommand, 1, machineOptions({"--yes", "--user", "--system", "--json"}), true}},
        {"doctor",
         {doctorCommand, kOperandsChecked,
          machineOptions({"--host", "--all", "--all-users", "--json", "--fix", "--yes"}), true}},
        {"help", {helpCommand, kOperandsChecked, {}}},
        {"lint", {lintCommand, 1, {"--json"}}},
        {"cert", {certCommand, 1, {"--subject", "--out", "--password-file", "--days"}}},
        {"pack",
         {packCommand, 1, {"--out", "--cert", "--password-file", "--timestamp", "--rsa-sha256", "--force"}}},
    };
    return table;
}

// The value options of lint, cert and pack.
std::optional<std::string>* developerValue(Options& options, const std::string& name) {
    // Rebuilt on every call because the pointers lead into the caller's Options. It answers for
    // any command; whether the option applies is decided later against the command's option set.
    // An unknown name gives nullptr, so the caller tries its next branch.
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

// Names come out in the map's alphabetical order, and closestName keeps the first of equally good
// names. So 'ins' suggests inspect rather than install, and 'li' suggests lint rather than list.
std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const auto& [name, spec] : commands()) {
        names.push_back(name);
    }
    return names;
}

std::string versionText() {
    return std::string(PLUGWELL_VERSION) + " (" + std::to_string(PLUGWELL_BUILD_NUMBER) + ")";
}

}  // namespace

// Options may come before or after the command: the first word not taken as an option is the
// command, and later ones are its operands. The loop only collects; the checks against the
// command's table row follow it. Each fault throws UsageError, which run turns into exit status 2.
Options parseArguments(const std::vector<std::string>& arguments) {
    static const std::map<std::string, bool Options::*> flags = {
        {"--json", &Options::json},
        {"--yes", &Options::yes},
        {"--user", &Options::user},
        {"--system", &Options::system},
        {"--all", &Options::all},
        {"--all-users", &Options::allUsers},
        {"--fix", &Options::fix},
        {"--help", &Options::help},
        {"--allow-downgrade", &Options::allowDowngrade},
        {"--allow-unverified", &Options::allowUnverified},
        {"--allow-no-host", &Options::allowNoHost},
        {"--force", &Options::force},
        {"--reinstall", &Options::reinstall},
        {"--rsa-sha256", &Options::rsaSha256},
    };
    const auto knownOptions = [] {
        std::vector<std::string> names = {"--root",      "--product", "--host", "--for-user",
                                          "--version",   "--out",     "--cert", "--password-file",
                                          "--timestamp", "--subject", "--days"};
        for (const auto& [name, member] : flags) {
            names.push_back(name);
        }
        return names;
    };
    Options options;
    std::set<std::string> seen;
    // Takes the next word as the value and advances i past it, so '--root /tmp/r list' leaves
    // 'list' as the command. The value is taken even if it starts with '--'.
    const auto value = [&](std::size_t& i, const std::string& name) {
        if (i + 1 >= arguments.size()) {
            throw UsageError(name + " needs a value");
        }
        return arguments[++i];
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only words longer than two characters that start with '--' are options. '--' alone and
        // single-dash words go to the command or operand branches.
        if (argument.size() > 2 && argument.rfind("--", 0) == 0) {
            std::string name = argument;
            std::optional<std::string> inlineValue;
            // '--days=30' splits at the first '=' into '--days' and '30'. '--out=' gives an empty
            // value rather than reading the next word.
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
            // The bare name is recorded, so '--root a --root=b' counts as a repeat too. The same
            // set is later checked against the command's options.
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
            } else if (name == "--for-user") {
                options.forUser = take();
            } else if (name == "--version") {
                // --version becomes the command only when none came before. After a command it
                // stays in seen and fails the option check, since no row accepts it.
                if (options.command.empty()) {
                    options.command = name;
                }
            } else if (const auto flag = flags.find(name); flag != flags.end()) {
                if (inlineValue) {
                    throw UsageError(name + " takes no value");
                }
                options.*(flag->second) = true;
                // Before a command, --help is the command itself and shows the general usage.
                // After one, it only sets help and shows that command's text.
                if (name == "--help" && options.command.empty()) {
                    options.command = name;
                }
            } else {
                const std::string close = closestName(name, knownOptions());
                throw UsageError("unknown option " + name +
                                 (close.empty() ? "" : "; did you mean " + close + "?"));
            }
        } else if (options.command.empty()) {
            options.command = argument;
        } else if (options.command.rfind("--", 0) != 0) {
            options.operands.push_back(argument);
        }
    }
    // These return before the option check, so any other known option given with them passes
    // unchecked.
    if (options.command == "--help" || options.command == "--version") {
        return options;
    }
    if (options.command.empty()) {
        throw UsageError("no command given");
    }
    const auto spec = commands().find(options.command);
    if (spec == commands().end()) {
        const std::string close = closestName(options.command, commandNames());
        throw UsageError("unknown command '" + options.command + "'" +
                         (close.empty() ? "" : "; did you mean '" + close + "'?"));
    }
    if (options.help) {
        return options;  // COMMAND --help: the other words are not checked
    }
    for (const std::string& name : seen) {
        if (!spec->second.options.count(name)) {
            throw UsageError(name + " does not apply to " + options.command);
        }
    }
    // Rows hold only 0, 1 or the sentinel, so the message picks by zero. 'install a.zxp b.zxp'
    // gives 'install needs one operand'.
    if (spec->second.operands != kOperandsChecked && options.operands.size() != spec->second.operands) {
        throw UsageError(options.command +
                         (spec->second.operands == 0 ? " takes no operand" : " needs one operand"));
    }
    if (options.user && options.system) {
        throw UsageError("--user and --system exclude each other");
    }
    // A script cannot answer a question, and a question would break the one object it reads.
    if (options.json && !options.yes && (options.command == "install" || options.command == "remove")) {
        throw UsageError(options.command + " --json needs --yes: nothing can be asked");
    }
    return options;
}

// Returns at once without --for-user. Each path that lies under the user's home and exists is
// given to the user, along with the folders between it and home. A dangling link counts as
// existing, through symlink_status.
void handOver(const Context& context, const std::vector<fs::path>& paths) {
    if (!context.forUser) {
        return;
    }
    const WellKnownFolders& folders = context.engine.folders();
    const fs::path home = fs::weakly_canonical(folders.home);
    std::error_code error;
    for (const fs::path& path : paths) {
        // Only what lies in the user's home folder is the user's; the shared folder stays root's.
        const fs::path inside = fs::weakly_canonical(path, error).lexically_relative(home);
        // With home /Users/ann, the path /Users/ann/Library/X/ext gives 'Library/X/ext' and is
        // kept. /Library/X/ext starts with '..' and is skipped, and a path on a different root
        // gives an empty result and is skipped.
        if (!error && !inside.empty() && *inside.begin() != ".." && fs::exists(fs::symlink_status(path))) {
            giveToUser(path, *context.forUser);
            // The folders on the way that this run may have made, such as the extensions folder.
            for (fs::path folder = path.parent_path(); folder.has_relative_path() && folder != folders.home &&
                                                       folder.string().size() > folders.home.string().size();
                 folder = folder.parent_path()) {
                // Walks upward from the parent: for home/Library/X/ext it visits home/Library/X,
                // then home/Library, then stops at home. The length test also ends the walk if the
                // spelling never equals folders.home exactly.
                giveToUser(folder, *context.forUser, false);
            }
        }
    }
    if (const fs::path own = folders.userAppData / "Plugwell"; fs::is_directory(own, error)) {
        giveToUser(own, *context.forUser);
    }
    const fs::path preferences = folders.userLibrary / "Preferences";
    if (fs::is_directory(preferences, error)) {
        giveToUser(preferences, *context.forUser, false);
        for (int csxs = kFirstCsxsVersion; csxs <= kLastCsxsVersion; ++csxs) {
            const fs::path file = preferences / ("com.adobe.CSXS." + std::to_string(csxs) + ".plist");
            if (fs::exists(fs::symlink_status(file, error))) {
                giveToUser(file, *context.forUser, false);
            }
        }
    }
}

// Keeps each account whose home is not the same file as the current home. fs::equivalent returns
// false when it fails, so an account whose home is missing counts as another user.
std::vector<std::pair<UserAccount, WellKnownFolders>> otherUsers(const Context& context) {
    const WellKnownFolders& folders = context.engine.folders();
    std::vector<std::pair<UserAccount, WellKnownFolders>> others;
    for (const UserAccount& account : userAccounts(folders)) {
        std::error_code error;
        if (!fs::equivalent(account.home, folders.home, error)) {
            others.emplace_back(account, foldersFor(folders, account));
        }
    }
    return others;
}

// Serves 'help', 'help X' and 'X --help'; 'help' alone prints the whole usage. Operands after the
// first are ignored, since help's count is unchecked. An unknown name goes to stderr with a
// suggestion and status 2.
int printHelp(const Options& options, std::ostream& out, std::ostream& err) {
    const std::string command = options.command == "help"
                                    ? (options.operands.empty() ? "" : options.operands.front())
                                    : options.command;
    if (command.empty()) {
        out << usageText();
        return kDone;
    }
    const std::string_view text = commandHelp(command);
    if (text.empty()) {
        const std::string close = closestName(command, commandNames());
        err << "plugwell-cli: unknown command '" << terminalText(command) << "'"
            << (close.empty() ? "" : "; did you mean '" + close + "'?") << "\n"
            << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    out << text;
    return kDone;
}

int helpCommand(Context& context) {
    return printHelp(context.options, context.out, context.err);
}

// Succeeded prints nothing, and Declined and Cancelled share status 3. Failed, or any status not
// listed, falls through to the message and status 1.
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

// The prompt has no newline, so it is flushed before reading. End of input writes a newline so
// later output starts on a fresh line, and counts as no. Only exact y, Y, yes, Yes or YES are yes;
// 'yEs' or ' y' are no.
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
        out << usageText();
        return kDone;
    }
    if (options.help || options.command == "help") {
        return printHelp(options, out, err);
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
        // A management tool's script runs as root and acts for the users; on a sandbox root the
        // caller's own rights reach every folder already.
        const bool mayActForOthers = folders.sandboxed || runningAsRoot();
        std::optional<UserAccount> account;
        // The account is looked up in the folders chosen so far, and the folders are then switched
        // to it. That way the runner, the engine and the command all work in that user's home.
        if (options.forUser) {
            if (!mayActForOthers) {
                err << "plugwell-cli: --for-user acts in another user's folders and needs root\n";
                return kUsage;
            }
            account = findUserAccount(folders, *options.forUser);
            if (!account) {
                // On a sandbox root the message shows the folder it looked for: with shared
                // documents at /r/Users/Shared, user ann gives /r/Users/ann.
                err << "plugwell-cli: there is no user '" << terminalText(*options.forUser) << "'"
                    << (folders.sandboxed
                            ? " (no folder " +
                                  terminalText(
                                      (folders.sharedDocuments.parent_path() / *options.forUser).string()) +
                                  ")"
                            : std::string())
                    << '\n';
                return kUsage;
            }
            folders = foldersFor(folders, *account);
        }
        if (options.allUsers && !mayActForOthers) {
            err << "plugwell-cli: --all-users reads every user's folder and needs root\n";
            return kUsage;
        }
        // Made now, used only when a script needs administrator rights (a system-wide install or
        // a removal the user's own rights cannot do).
        const std::unique_ptr<PrivilegedRunner> runner =
            PrivilegedRunner::create(folders, executableDirectory(), /*directWhenRoot=*/true);
        const Engine engine(folders, runner.get());
        Context context{options, engine, in, out, err, account};
        const CommandSpec& command = commands().at(options.command);
        if (command.touchesExtensions) {
            // Settled before the command runs. Each returned warning is printed as a note, and the
            // exit status stays the command's own.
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

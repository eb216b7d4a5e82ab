#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "install/Engine.h"
#include "install/Outcome.h"
#include "platform/UserAccounts.h"

namespace plugwell::cli {

// Exit statuses that scripts rely on.
enum ExitStatus : int {
    kDone = 0,
    kFailed = 1,
    kUsage = 2,
    kDeclined = 3,
    kNeedsConfirmation = 4,  // an ask met under --yes without its permission; the message names the flag
    kRefused = 5,            // a check whose verdict is refuse, or an install that check refused
};

// A command line that does not fit the contract; reported with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::optional<std::filesystem::path> root;
    bool json = false;
    bool yes = false;
    bool user = false;    // the user's own extensions folder
    bool all = false;     // vendor-owned extensions too
    bool fix = false;     // doctor: carry out the safe fixes
    bool system = false;  // remove: the copy in the shared folder
    bool help = false;    // COMMAND --help
    // Permissions for the questions of an ask verdict, each for its own kind of risk.
    bool allowDowngrade = false;
    bool allowUnverified = false;
    bool allowNoHost = false;
    bool force = false;                  // all three, and every other question of the check
    bool reinstall = false;              // install the same intact version again
    bool allUsers = false;               // list, doctor: every user's extensions folder (root only)
    std::optional<std::string> forUser;  // act on that user's folder and preferences (root only)
    std::optional<std::string> product;
    std::optional<std::string> host;
    // lint, cert and pack
    std::optional<std::string> out, cert, passwordFile, timestamp, subject, days;
    bool rsaSha256 = false;  // pack: sign with RSA-SHA256 instead of RSA-SHA1
    std::string command;
    std::vector<std::string> operands;
};

// What a command works with: everything it does with hosts, extensions and packages goes through
// the engine. Streams are passed in so that tests can drive commands.
struct Context {
    Options options;
    const Engine& engine;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    std::optional<UserAccount> forUser;  // --for-user: whose folder and preferences these are
};

// Under --for-user, gives what a command made in the user's folders to that user, as if the user
// had made it: `paths` (each whole), Plugwell's own folder of the user's Library, and the CEP
// preferences. Nothing otherwise.
void handOver(const Context& context, const std::vector<std::filesystem::path>& paths);

// --all-users: every user of the machine but the one the command runs for, with that user's
// folders, sorted by name.
std::vector<std::pair<UserAccount, WellKnownFolders>> otherUsers(const Context& context);

Options parseArguments(const std::vector<std::string>& arguments);
int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

// One function per command, each in a file of its own. A new command is a function here, a file
// that asks the engine (context.engine) and prints, a row in the table of Cli.cpp naming its
// operands and options, and its lines in the usage text.
int hostsCommand(Context& context);
int listCommand(Context& context);
int inspectCommand(Context& context);
int checkCommand(Context& context);
int installCommand(Context& context);
int removeCommand(Context& context);
int debugModeCommand(Context& context);
int doctorCommand(Context& context);
int lintCommand(Context& context);
int certCommand(Context& context);
int packCommand(Context& context);
int helpCommand(Context& context);
// help [COMMAND] and COMMAND --help, which need no machine.
int printHelp(const Options& options, std::ostream& out, std::ostream& err);
int disableCommand(Context& context);
int enableCommand(Context& context);

// The exit status for an install's or a removal's outcome; a message that is not success goes
// to stderr.
int reportOutcome(Context& context, const Outcome& outcome);

// Asks a yes/no question on the terminal; anything but y/yes (or end of input) is no.
bool confirm(Context& context, const std::string& question);

}  // namespace plugwell::cli

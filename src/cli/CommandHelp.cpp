/*
 * Holds the full usage text and one help text per command as string literals, and finds the
 * nearest known name for a mistyped word. Cli.cpp prints usageText and commandHelp, and asks
 * closestName for a 'did you mean' among command or option names. For a word of three or more
 * letters, closestName takes the first name it begins. Otherwise it takes the name fewest edits
 * away, at most two, using a table-based distance that counts swapping two neighbouring letters as
 * one edit. None of this text is parsed: which options a command accepts is set only by the table
 * in Cli.cpp, so the two are edited together.
 */
#include "cli/CommandHelp.h"

#include <algorithm>
#include <array>
#include <utility>

namespace plugwell::cli {

namespace {

// Printed by '--help' and by 'help' alone. Its exit-status line repeats the values of ExitStatus
// in Cli.h, 0 to 5. Its option list names --force twice, for install and for pack, which both read
// the one force flag of Options. As a constexpr literal it has static storage, so the view
// usageText hands out stays valid for the whole run.
constexpr std::string_view kUsageText =
    "Usage:\n"
    "  plugwell-cli [--root DIR] hosts [--product WORD] [--json]\n"
    "  plugwell-cli [--root DIR] list [--host CODE] [--all] [--all-users] [--json]\n"
    "  plugwell-cli [--root DIR] check PACKAGE [--user] [--json]\n"
    "  plugwell-cli [--root DIR] install PACKAGE [--user] [--yes] [--allow-downgrade] [--allow-unverified]\n"
    "               [--allow-no-host] [--force] [--reinstall] [--json]\n"
    "  plugwell-cli [--root DIR] remove ID_OR_FOLDER [--user | --system] [--yes] [--json]\n"
    "  plugwell-cli [--root DIR] debug-mode [on|off] [--json]\n"
    "  plugwell-cli [--root DIR] doctor [ID_OR_FOLDER] [--host CODE] [--all-users] [--json] [--fix] [--yes]\n"
    "  plugwell-cli [--root DIR] disable|enable ID [--user | --system] [--yes] [--json]\n"
    "  plugwell-cli inspect PACKAGE [--json]\n"
    "  plugwell-cli lint FOLDER|PACKAGE [--json]\n"
    "  plugwell-cli cert new --subject TEXT --out CERT.p12 --password-file FILE [--days N]\n"
    "  plugwell-cli pack FOLDER --out PACKAGE.zxp [--cert CERT.p12 --password-file FILE]\n"
    "               [--timestamp URL] [--rsa-sha256] [--force]\n"
    "  plugwell-cli help [COMMAND] | COMMAND --help | --help | --version\n"
    "  (as root, --for-user NAME before the command acts for that user)\n"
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
    "            terms, and when the verdict is ask, unless --yes and the --allow-... option)\n"
    "  remove    removes an extension, named by bundle id or folder name; when both your\n"
    "            folder and the shared one hold it, asks which (--user or --system picks one)\n"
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
    "  lint      what to fix in an extension folder (or package) before packing it: manifest\n"
    "            faults, files it names that are missing, links, '#' in names; exit 1 if any\n"
    "  cert new  makes a self-signed code-signing certificate and key (PKCS#12)\n"
    "  pack      makes a ZXP package of a folder, signed with --cert, time-stamped with\n"
    "            --timestamp; the same folder and certificate give the same bytes\n"
    "  help      this text, or one command's: plugwell-cli help install\n"
    "\n"
    "Options:\n"
    "  --root DIR       work on a sandbox root laid out like a Mac instead of the system\n"
    "  --for-user NAME  (as root) act on that user's extensions folder and preferences\n"
    "  --product WORD   only hosts whose product word is WORD (e.g. photoshop)\n"
    "  --host CODE      only extensions that declare the host code (e.g. PHXS)\n"
    "  --user           the extensions folder in your own Library (no password needed)\n"
    "  --system         remove, disable, enable: the copy in the shared folder, for all users\n"
    "  --all            also the host vendor's own extensions (com.adobe...), hidden otherwise\n"
    "  --all-users      list, doctor (as root): every user's extensions folder too\n"
    "  --json           machine-readable output (install and remove: needs --yes)\n"
    "  --yes            do not ask: accept the license terms, confirm the removal or the fixes\n"
    "  --allow-downgrade   install: replace a newer installed version\n"
    "  --allow-unverified  install: a package signed with an expired certificate, or not by the\n"
    "                   signer of the installed copy\n"
    "  --allow-no-host  install: a package no installed host fits\n"
    "  --force          install: all three, and every other question of the check\n"
    "  --reinstall      install: the same version again, even when the installed copy is intact\n"
    "  --fix            doctor: switch debug mode on for unsigned extensions, move an extension\n"
    "                   one folder too deep into place, rename a folder holding '#'\n"
    "  --out FILE       cert, pack: the file to write\n"
    "  --password-file FILE\n"
    "                   cert, pack: the PKCS#12 password is its first line ('-': standard input)\n"
    "  --cert CERT.p12  pack: sign with this certificate and key\n"
    "  --timestamp URL  pack: the RFC 3161 time-stamp authority (http or https)\n"
    "  --rsa-sha256     pack: sign with RSA-SHA256, which hosts may refuse (RSA-SHA1 otherwise)\n"
    "  --force          pack: pack even a folder lint finds broken\n"
    "  --help           show this text (after a command: that command's)\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage error, 3 declined or cancelled, 4 needs a\n"
    "confirmation that --yes does not give (the message names the option), 5 refused.\n";

// One entry per row of the command table, found by exact name. A command without an entry here is
// reported unknown by both 'help X' and 'X --help', even though the parser accepts it. The size 14
// is written out: more initializers fail to compile, and fewer leave empty pairs at the end. Some
// texts state exit statuses of their own, such as check's 0, 4, 5 and 1 by verdict; those come
// from the command functions, not from here.
const std::array<std::pair<std::string_view, std::string_view>, 14> kCommandHelp = {{
    {"hosts",
     "Usage: plugwell-cli [--root DIR] hosts [--product WORD] [--json]\n"
     "\n"
     "Lists the host applications found in the product catalogue files, in discovery order.\n"
     "\n"
     "Options:\n"
     "  --product WORD   only hosts whose product word is WORD (e.g. photoshop)\n"
     "  --json           an array of {code, name, version, product, installDir}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli hosts --product photoshop\n"},
    {"list",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] list [--host CODE] [--all] [--all-users] [--json]\n"
     "\n"
     "Lists the installed extensions of the shared folder (for all users) and of your own.\n"
     "\n"
     "Options:\n"
     "  --host CODE      only extensions that declare the host code (e.g. PHXS)\n"
     "  --all            also the host vendor's own extensions (com.adobe...)\n"
     "  --all-users      (as root) every user's extensions folder too\n"
     "  --for-user NAME  (as root) that user's folder instead of yours\n"
     "  --json           an array of {name, version, bundleId, path, scope, hosts, signature, ...}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli list --host PHXS\n"},
    {"check",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] check PACKAGE [--user] [--json]\n"
     "\n"
     "Says what installing the package would do here, and whether to: the extensions and their\n"
     "version change, the hosts they fit, what goes where, the signature, warnings and a verdict.\n"
     "Changes nothing.\n"
     "\n"
     "Options:\n"
     "  --user           judge against your own extensions folder\n"
     "  --json           one object (docs/json/check.schema.json)\n"
     "\n"
     "Example:\n"
     "  plugwell-cli check ToneCurves.zxp && echo 'installs without a question'\n"
     "\n"
     "Exit status: 0 verdict install, 4 verdict ask, 5 verdict refuse, 1 unreadable package.\n"},
    {"install",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] install PACKAGE [--user] [--yes]\n"
     "         [--allow-downgrade] [--allow-unverified] [--allow-no-host] [--force] [--reinstall] [--json]\n"
     "\n"
     "Installs a ZXP package after the summary of check. The information and license of each\n"
     "descriptor are confirmed on the terminal, or accepted by --yes. When the check asks, the\n"
     "question is put on the terminal; under --yes the option for it must be given, else nothing\n"
     "is installed and the exit status is 4.\n"
     "\n"
     "Options:\n"
     "  --user              into your own extensions folder (no password needed)\n"
     "  --yes               accept the information, the license and plain confirmations\n"
     "  --allow-downgrade   replace a newer installed version\n"
     "  --allow-unverified  a package signed with an expired certificate, or not by the signer\n"
     "                      of the installed copy\n"
     "  --allow-no-host     a package no installed host fits\n"
     "  --force             all three, and every other question of the check\n"
     "  --reinstall         the same version again, even when the installed copy is intact\n"
     "  --json              one object {schemaVersion, ok, change, extensions, warnings, error};\n"
     "                      needs --yes, since a script cannot answer questions\n"
     "\n"
     "Example:\n"
     "  plugwell-cli install ToneCurves.zxp --yes --allow-downgrade --json\n"
     "\n"
     "Exit status: 0 done, 1 failed, 2 usage error, 3 declined, 4 needs a permission (named),\n"
     "5 refused by its check.\n"},
    {"remove",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] remove ID_OR_FOLDER [--user | --system] [--yes]\n"
     "         [--json]\n"
     "\n"
     "Removes an installed extension, named by bundle id or by folder name, after confirmation.\n"
     "When both your folder and the shared one hold it, asks which.\n"
     "\n"
     "Options:\n"
     "  --user           the copy in your own folder\n"
     "  --system         the copy in the shared folder, for all users\n"
     "  --yes            do not ask for confirmation\n"
     "  --json           one object {schemaVersion, ok, change, extensions, warnings, error};\n"
     "                   needs --yes\n"
     "\n"
     "Example:\n"
     "  plugwell-cli remove com.example.tonecurves --system --yes\n"
     "\n"
     "Exit status: 0 removed, 1 failed, 2 usage error, 3 declined, 4 both scopes hold it and\n"
     "--yes was given without --user or --system.\n"},
    {"debug-mode",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] debug-mode [on|off] [--json]\n"
     "\n"
     "Shows, or switches on or off, PlayerDebugMode, which lets hosts load unsigned extensions,\n"
     "in the user's com.adobe.CSXS.<N> preferences for CEP 4 to 12.\n"
     "\n"
     "Options:\n"
     "  --for-user NAME  (as root) that user's preferences, written as that user\n"
     "  --json           {schemaVersion, versions: [{csxs, enabled}]}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli debug-mode on\n"},
    {"doctor",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] doctor [ID_OR_FOLDER] [--host CODE]\n"
     "         [--all-users] [--json] [--fix] [--yes]\n"
     "\n"
     "Says whether each installed extension (or the one named) loads in each host it is for, and\n"
     "if not, why and how to fix it.\n"
     "\n"
     "Options:\n"
     "  --host CODE      only the hosts of that code\n"
     "  --all            also the host vendor's own extensions\n"
     "  --all-users      (as root) every user's extensions folder too\n"
     "  --fix            carry out the safe fixes, each confirmed, and judge again\n"
     "  --yes            confirm the fixes without asking\n"
     "  --json           one object (docs/json/doctor.schema.json)\n"
     "\n"
     "Example:\n"
     "  plugwell-cli doctor com.example.tonecurves --fix\n"
     "\n"
     "Exit status: 0 everything named loads, 1 something does not.\n"},
    {"disable",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] disable ID [--user | --system] [--yes] [--json]\n"
     "\n"
     "Moves an installed extension out of the folder hosts read, into Plugwell's Disabled folder of\n"
     "its scope, after confirmation. Nothing is deleted; enable puts it back.\n"
     "\n"
     "Options:\n"
     "  --user           the copy in your own folder\n"
     "  --system         the copy in the shared folder, for all users\n"
     "  --yes            do not ask for confirmation\n"
     "  --json           one object {schemaVersion, ok, change, extensions, warnings, error}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli disable com.example.tonecurves --user\n"},
    {"enable",
     "Usage: plugwell-cli [--root DIR] [--for-user NAME] enable ID [--user | --system] [--yes] [--json]\n"
     "\n"
     "Puts a disabled extension back into the folder hosts read, after confirmation.\n"
     "\n"
     "Options:\n"
     "  --user           the copy in your own folder\n"
     "  --system         the copy in the shared folder, for all users\n"
     "  --yes            do not ask for confirmation\n"
     "  --json           one object {schemaVersion, ok, change, extensions, warnings, error}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli enable com.example.tonecurves --user\n"},
    {"inspect",
     "Usage: plugwell-cli inspect PACKAGE [--json]\n"
     "\n"
     "Walks every entry of a ZXP package as extraction would, checking each, and writes nothing.\n"
     "\n"
     "Options:\n"
     "  --json           {schemaVersion, ok, entries, error}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli inspect ToneCurves.zxp\n"},
    {"lint",
     "Usage: plugwell-cli lint FOLDER|PACKAGE [--json]\n"
     "\n"
     "What keeps an extension folder (or a package) from making a package hosts load: a missing\n"
     "bundle id or version, malformed host ranges, host codes CEP does not know, a RequiredRuntime\n"
     "no host it names runs, MainPath, ScriptPath and icon files that do not exist, '#' in names,\n"
     "links and names with control characters. Each problem names its file and the fix.\n"
     "\n"
     "Options:\n"
     "  --json           {schemaVersion, ok, findings: [{code, file, message, fix}]}\n"
     "\n"
     "Example:\n"
     "  plugwell-cli lint ToneCurves\n"
     "\n"
     "Exit status: 0 nothing to fix, 1 problems.\n"},
    {"cert",
     "Usage: plugwell-cli cert new --subject TEXT --out CERT.p12 --password-file FILE [--days N]\n"
     "\n"
     "Makes a self-signed code-signing certificate shaped like those of real signed packages\n"
     "(X.509 v3, extended key usage code signing, RSA 2048, SHA-256), valid for N days (1825),\n"
     "and writes it with its key to a new PKCS#12 file that only you can read.\n"
     "\n"
     "Options:\n"
     "  --subject TEXT   \"Jane Doe\", \"/C=US/O=Tone Works/CN=Jane Doe\" or \"CN=Jane Doe, O=Tone Works\"\n"
     "  --out CERT.p12   the new file; an existing one is never overwritten\n"
     "  --password-file FILE\n"
     "                   the password is its first line ('-': standard input), never an argument\n"
     "  --days N         how long it is valid\n"
     "\n"
     "Example:\n"
     "  plugwell-cli cert new --subject \"Tone Works\" --out tone.p12 --password-file ~/.tone-password\n"},
    {"pack",
     "Usage: plugwell-cli pack FOLDER --out PACKAGE.zxp [--cert CERT.p12 --password-file FILE]\n"
     "                         [--timestamp URL] [--rsa-sha256] [--force]\n"
     "\n"
     "Makes a ZXP package laid out as the real signed ones: mimetype first and stored, the files in\n"
     "byte order with fixed times, and with --cert META-INF/signatures.xml (SHA-256 digests of every\n"
     "file, signed RSA-SHA1). The same folder and certificate give the same bytes. Written under a\n"
     "temporary name and renamed once whole: a failure leaves nothing.\n"
     "\n"
     "Options:\n"
     "  --cert CERT.p12  sign with this certificate and key\n"
     "  --password-file FILE\n"
     "                   the PKCS#12 password is its first line ('-': standard input)\n"
     "  --timestamp URL  an RFC 3161 time-stamp of the signature from this authority, so that the\n"
     "                   package keeps loading after the certificate expires\n"
     "  --rsa-sha256     sign with RSA-SHA256 instead of RSA-SHA1; hosts may refuse it\n"
     "  --force          pack even a folder lint finds broken\n"
     "\n"
     "Example:\n"
     "  plugwell-cli pack ToneCurves --out ToneCurves.zxp --cert tone.p12 \\\n"
     "      --password-file ~/.tone-password --timestamp http://timestamp.digicert.com\n"},
    {"help",
     "Usage: plugwell-cli help [COMMAND]\n"
     "\n"
     "Shows the whole usage, or one command's usage, options and an example.\n"
     "\n"
     "Example:\n"
     "  plugwell-cli help install\n"},
}};

// Edits from one word to the other, two neighbouring letters swapped counting as one ("lsit" is
// one edit from "list", two from "lint").
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Optimal string alignment distance. d[i][j] holds the edits between the first i letters of a
    // and the first j letters of b, so the table has one more row and column than the words have
    // letters. The work grows with the product of the two lengths, which stays small for command
    // and option names.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Turning i letters into nothing takes i deletions; the next loop fills the top row the same
    // way with insertions.
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Takes the cheapest of three steps: delete a's letter, insert b's letter, or match
            // the pair (free when equal, one edit when replaced). For example, 'lst' against
            // 'list' costs one insertion.
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Swapped neighbours: when a's last two letters are b's last two reversed, the cell
            // may come from two cells back diagonally, plus one. For 'lsit' against 'list' at i=3,
            // j=3 ('lsi' against 'lis'), d[1][1]=0 gives 1, and the matching 't' carries that 1 to
            // the end. A swapped pair is never edited again, which keeps this the restricted form.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    // The bottom-right cell covers both whole words: equal words give 0, and an empty word against
    // 'help' gives 4.
    return d[a.size()][b.size()];
}

}  // namespace

std::string_view usageText() {
    return kUsageText;
}

// Linear search by exact, case-sensitive name over the fourteen entries, so 'Install' or 'install
// ' finds nothing. No match gives an empty view, which printHelp takes to mean an unknown command.
std::string_view commandHelp(std::string_view command) {
    for (const auto& [name, text] : kCommandHelp) {
        if (name == command) {
            return text;
        }
    }
    return {};
}

// Returns an empty string when nothing is close enough, and callers then print no suggestion.
// Names are tried in the order given, which decides ties and prefix hits; 'doctr' gives 'doctor'
// at one edit.
std::string closestName(std::string_view word, const std::vector<std::string>& names) {
    std::string best;
    // A candidate must be strictly under this, so at most two edits. 'lisst' (one edit) and
    // 'lsits' (two) can reach 'list'; 'xlsitx' (three) cannot.
    std::size_t bestDistance = 3;  // more than two edits away is another word
    for (const std::string& name : names) {
        // A word of three or more letters that begins a name wins at once, before any distance:
        // with the command names in alphabetical order, 'ins' gives 'inspect'. Shorter words skip
        // this step, so 'li' goes through the distances. A prefix hit later in the list beats a
        // close match found earlier.
        if (word.size() >= 3 && name.rfind(word, 0) == 0) {
            return name;
        }
        const std::size_t distance = editDistance(word, name);
        // Strictly smaller keeps the first of equally distant names. A name is not proposed when
        // the distance reaches its own length, that is, when every letter would change. An empty
        // word against any name gives exactly that name's length, so it never yields a suggestion.
        if (distance < bestDistance && distance < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace plugwell::cli

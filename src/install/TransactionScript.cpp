#include "install/Transaction.h"

#include <algorithm>
#include <map>
#include <optional>

#include "install/TransactionRecovery.h"

#include "platform/FileOwner.h"

// The transaction as one command script, for the administrator's rights.
namespace plugwell {
namespace fs = std::filesystem;

namespace {

Command command(std::string program, std::vector<std::string> arguments) {
    return Command{std::move(program), std::move(arguments)};
}

CommandScript allOrNone(std::vector<Command> commands) {
    CommandScript script(CommandScript::Join::AllOrNone);
    for (Command& c : commands) {
        script.append(std::move(c));
    }
    return script;
}

}  // namespace

CommandScript Transaction::script() const {
    // Each step enters the folder it acts in and names items by "./name" (never "-name").
    const auto here = [](const fs::path& item) { return (fs::path(".") / item.filename()).string(); };
    const auto within = [&](const fs::path& folder, std::vector<Command> commands) {
        commands.insert(commands.begin(), enter(folder));
        return allOrNone(std::move(commands));
    };

    CommandScript forward(CommandScript::Join::AllOrNone);
    // The forward part stops at its first failure, so the folder it is in carries over from one
    // step to the next and is entered again only when it changes.
    std::optional<fs::path> current;
    const auto forwardWithin = [&](const fs::path& folder, std::vector<Command> commands) {
        if (current != folder) {
            commands.insert(commands.begin(), enter(folder));
        }
        current = folder;
        for (Command& c : commands) {
            if (c.entersFolder) {
                current = fs::path(c.arguments.at(2));
            }
            forward.append(std::move(c));
        }
    };
    // Missing folders, outermost first, each made in the folder entered before it.
    std::vector<fs::path> made = missingFolders();
    std::reverse(made.begin(), made.end());
    for (const fs::path& folder : made) {
        std::vector<Command> steps = {command("/bin/mkdir", {here(folder)}), enter(folder)};
        if (const auto owner = m_ownerOfMade.find(folder); owner != m_ownerOfMade.end()) {
            steps.push_back(command(chownProgram(), {std::to_string(owner->second), "."}));
        }
        forwardWithin(folder.parent_path(), std::move(steps));
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TransactionItem& item = m_items[i];
        const State& state = m_states[i];
        const fs::path folder = item.target.parent_path();
        if (item.source.empty()) {
            continue;
        }
        if (state.rename) {
            forwardWithin(folder, {command("/bin/mv", {item.source.string(), here(state.staged)})});
        } else {
            std::vector<Command> steps = {
                command("/bin/cp", {"-R", item.source.string(), here(state.staged)})};
            // The copy is compared before anything is replaced (a full disk may cut it short).
            if (!fs::is_symlink(item.source)) {
                steps.push_back(
                    command("/usr/bin/diff", {"-r", "-q", item.source.string(), here(state.staged)}));
            }
            forwardWithin(folder, std::move(steps));
        }
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TransactionItem& item = m_items[i];
        const State& state = m_states[i];
        std::vector<Command> steps;
        if (item.source.empty()) {
            if (state.existed) {
                forwardWithin(item.target.parent_path(),
                              {command("/bin/mv", {here(item.target), here(state.backup)})});
            }
            continue;
        }
        if (state.existed) {
            steps.push_back(command("/bin/mv", {here(item.target), here(state.backup)}));
        } else {
            // Something that appeared meanwhile is never moved into, nor removed on the way back.
            steps.push_back(command("/bin/test", {"!", "-e", here(item.target)}));
            steps.push_back(command("/bin/test", {"!", "-h", here(item.target)}));
            steps.push_back(command("/bin/mkdir", {here(state.absent)}));
        }
        steps.push_back(command("/bin/mv", {here(state.staged), here(item.target)}));
        forwardWithin(item.target.parent_path(), std::move(steps));
    }

    // Each part of the way back stands alone: a folder that cannot be entered any more keeps
    // what it holds, and the rest is still put back.
    CommandScript rollback;
    for (std::size_t i = m_items.size(); i-- > 0;) {
        const TransactionItem& item = m_items[i];
        const State& state = m_states[i];
        const fs::path folder = item.target.parent_path();
        if (state.existed) {
            // A backup that is a dangling link is not found by -e, so -h looks again.
            for (const char* test : {"-e", "-h"}) {
                rollback.append(
                    within(folder, {command("/bin/test", {test, here(state.backup)}),
                                    command("/bin/rm", {"-rf", here(item.target)}),
                                    command("/bin/mv", {here(state.backup), here(item.target)})}));
            }
        } else {
            rollback.append(
                within(folder, {command("/bin/test", {"-d", here(state.absent)}),
                                command("/bin/rm", {"-rf", here(item.target), here(state.absent)})}));
        }
        rollback.append(within(folder, {command("/bin/rm", {"-rf", here(state.staged)})}));
    }
    for (const fs::path& folder : missingFolders()) {
        rollback.append(within(folder.parent_path(), {command("/bin/test", {"-d", here(folder)}),
                                                      command("/bin/rmdir", {here(folder)})}));
    }
    rollback.append(command("exit", {"1"}));

    CommandScript script;
    // An interrupt sent to the whole process group (Ctrl-C at the terminal) must not stop the
    // script between two steps: it runs to the end or rolls back, and leaves no half-made swap.
    // Nor may a runner that went meanwhile: a message written to its closed pipe would end the
    // shell half-way back.
    script.append(command("trap", {"", "INT", "TERM", "HUP", "PIPE"}));
    script.appendOtherwise(std::move(forward), std::move(rollback));
    // What is only left to delete: gone at once, or (in the background) renamed into the trash
    // of its folder and deleted there after the script has ended.
    std::map<fs::path, std::vector<std::string>> backups;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const State& state = m_states[i];
        const fs::path folder = m_items[i].target.parent_path();
        if (m_background && state.existed) {
            backups[folder].push_back(here(state.backup));
            continue;
        }
        script.append(
            within(folder, {command("/bin/rm", {"-rf", here(state.existed ? state.backup : state.absent)})}));
    }
    if (m_background) {
        for (const auto& [folder, names] : m_abandonedTrash) {
            backups.try_emplace(folder);
        }
    }
    for (const auto& [folder, names] : backups) {
        const std::string trash = (fs::path(".") / trashFolderName(m_token)).string();
        std::vector<std::string> deleted = {"-rf", "--"};
        if (!names.empty()) {
            std::vector<std::string> moved = names;
            moved.push_back(trash + "/");
            script.append(within(folder, {command("/bin/mkdir", {trash}), command("/bin/mv", moved)}));
            deleted.push_back(trash);
        }
        if (const auto left = m_abandonedTrash.find(folder); left != m_abandonedTrash.end()) {
            for (const std::string& name : left->second) {
                deleted.push_back((fs::path(".") / name).string());
            }
        }
        CommandScript background = within(folder, {});
        background.appendInBackground(command("/bin/rm", std::move(deleted)));
        script.append(background);
    }
    // A backup that cannot be deleted leaves the new version in place: told as a warning.
    script.append(command("exit", {"0"}));
    return script;
}

}  // namespace plugwell

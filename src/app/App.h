#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PrivilegedRunner.h"
#include "platform/WellKnownFolders.h"
#include "ui/ApplicationServices.h"

namespace plugwell {

class MainWindow;
class MainMenuBar;
class AboutWindow;
class ExtensionInfo;
class LicenseWindow;

// The application object: version data, the start sequence, the shared windows, the session's
// folders and the privileged runner every change outside the temporary folder goes through. The
// windows reach it only as their ApplicationServices.
class App : public QApplication, public ApplicationServices {
    Q_OBJECT

public:
    static constexpr int kMajorVersion = PLUGWELL_VERSION_MAJOR;
    static constexpr int kMinorVersion = PLUGWELL_VERSION_MINOR;
    static constexpr int kBugVersion = PLUGWELL_VERSION_PATCH;
    static constexpr int kNonReleaseVersion = PLUGWELL_BUILD_NUMBER;
    static constexpr int kStageCode = 0;  // a final release
    static constexpr const char* kShortVersion = PLUGWELL_VERSION;
    static constexpr const char* kLongVersion = "Plugwell " PLUGWELL_VERSION;

    App(int& argc, char** argv);
    ~App() override;

    static App* instance();
    // "1.2.2 (27)": the version and the non-release number, as the about box shows them.
    static QString versionText();

    // Creates the menu bar and the main window, then queues the start-up check and the
    // opening of `documents`, so both run once the event loop is up.
    void start(const QStringList& documents = {});

    // The shared instances, each created on first use.
    MainWindow* mainWindow();
    MainWindow* existingMainWindow() const;
    MainMenuBar* mainMenuBar() override;
    AboutWindow* aboutWindow();
    // The information dialog of a package with an install descriptor, and its license window.
    ExtensionInfo* extensionInfo() override;
    LicenseWindow* licenseWindow() override;

    void openDocument(const std::filesystem::path& file);
    // The start-up check of the shared extensions folder's group.
    void checkExtensionsFolder();
    // The handlers of the About and Install menu items; each answers true, the item handled.
    bool aboutItemTriggered();
    bool installItemTriggered();
    // Runs a script with administrator rights, with the wait cursor meanwhile.
    RunResult runPrivileged(const CommandScript& script);
    RunResult runPrivileged(const std::string& program, const std::vector<std::string>& arguments);
    void chooseAndInstall() override;
    void showAbout() override;

    const WellKnownFolders& folders() const { return m_folders; }
    // Main windows created afterwards work on these folders.
    void setFolders(const WellKnownFolders& folders);
    PrivilegedRunner& runner();

    // Test hooks; both take effect for main windows created afterwards.
    void setRunner(std::unique_ptr<PrivilegedRunner> runner);
    using GroupLookup = std::function<std::string(const std::filesystem::path&)>;
    void setGroupLookup(GroupLookup lookup);

protected:
    bool event(QEvent* event) override;

private:
    void registerMenuHandlers(MainMenuBar& bar);
    // Calls `then` once the main window is exposed (or after about two seconds, whatever came).
    void whenMainWindowShown(std::function<void()> then, int attemptsLeft = 100);
    void reportRepairFailure(const std::filesystem::path& folder, const RunResult& result);

    WellKnownFolders m_folders;
    std::unique_ptr<PrivilegedRunner> m_runner;
    GroupLookup m_groupLookup;
    QPointer<MainWindow> m_mainWindow;
    QPointer<MainMenuBar> m_menuBar;
    QPointer<AboutWindow> m_aboutWindow;
    QPointer<ExtensionInfo> m_extensionInfo;
    QPointer<LicenseWindow> m_licenseWindow;
};

}  // namespace plugwell

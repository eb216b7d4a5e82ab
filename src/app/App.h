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
    static constexpr int MajorVersion = PLUGWELL_VERSION_MAJOR;
    static constexpr int MinorVersion = PLUGWELL_VERSION_MINOR;
    static constexpr int BugVersion = PLUGWELL_VERSION_PATCH;
    static constexpr int NonReleaseVersion = PLUGWELL_BUILD_NUMBER;
    static constexpr int StageCode = 0;  // a final release
    static constexpr const char* ShortVersion = PLUGWELL_VERSION;
    static constexpr const char* LongVersion = "Plugwell " PLUGWELL_VERSION;

    App(int& argc, char** argv);
    ~App() override;

    static App* instance();
    // "1.2.2 (27)": the version and the non-release number, as the about box shows them.
    static QString versionText();

    // Creates the menu bar and the main window, then queues the start-up check and the
    // opening of `documents`, so both run once the event loop is up.
    void Start(const QStringList& documents = {});

    // The shared instances, each created on first use.
    plugwell::MainWindow* MainWindow();
    plugwell::MainWindow* existingMainWindow() const;
    plugwell::MainMenuBar* MainMenuBar() override;
    plugwell::AboutWindow* AboutWindow();
    // The information dialog of a package with an install descriptor, and its license window.
    plugwell::ExtensionInfo* ExtensionInfo() override;
    plugwell::LicenseWindow* LicenseWindow() override;

    void Event_OpenDocument(const std::filesystem::path& file);
    // The start-up check of the shared extensions folder's group.
    void Event_Open();
    bool _AboutMenuItem_Action();
    bool _InstallItem_Action();
    RunResult ExecuteWithAS(const CommandScript& script);
    RunResult ExecuteWithAS(const std::string& program, const std::vector<std::string>& arguments);
    void DoInstall() override;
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
    void registerMenuHandlers(plugwell::MainMenuBar& bar);
    // Calls `then` once the main window is exposed (or after about two seconds, whatever came).
    void whenMainWindowShown(std::function<void()> then, int attemptsLeft = 100);
    void reportRepairFailure(const std::filesystem::path& folder, const RunResult& result);

    WellKnownFolders m_folders;
    std::unique_ptr<PrivilegedRunner> m_runner;
    GroupLookup m_groupLookup;
    QPointer<plugwell::MainWindow> m_mainWindow;
    QPointer<plugwell::MainMenuBar> m_menuBar;
    QPointer<plugwell::AboutWindow> m_aboutWindow;
    QPointer<plugwell::ExtensionInfo> m_extensionInfo;
    QPointer<plugwell::LicenseWindow> m_licenseWindow;
};

}  // namespace plugwell

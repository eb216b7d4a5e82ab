#pragma once

namespace plugwell {

class ExtensionInfo;
class LicenseWindow;
class MainMenuBar;

// What the windows need of the application object. Windows are given it when they are made, so
// this folder never reaches up into the app; the app implements it, tests may stand in for it.
class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;

    // Lets the user choose a package file and installs it in the main window.
    virtual void chooseAndInstall() = 0;
    // Shows the about box modally within the main window.
    virtual void showAbout() = 0;
    // The one menu bar of the application, made on first use.
    virtual MainMenuBar* mainMenuBar() = 0;
    // The shared information dialog and its license window, each made on first use and discarded
    // when closed.
    virtual ExtensionInfo* extensionInfo() = 0;
    virtual LicenseWindow* licenseWindow() = 0;
};

}  // namespace plugwell

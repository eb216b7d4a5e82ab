#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingRunner.h"
#include "Sandbox.h"

namespace plugwell::test {

// Each test class registers itself; the test program runs one class or all of them.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool registerTestClass(const char* name, TestFactory factory);

#define PLUGWELL_UI_TEST(Class)           \
    static const bool registered##Class = \
        ::plugwell::test::registerTestClass(#Class, [] { return std::make_unique<Class>(); })

// Calls `handle` with the modal dialog (or popup menu) once it is up; queue it before the call
// that shows one, as that call only returns when the dialog is closed.
void whenModalShown(std::function<void(QWidget*)> handle);
// The same for the modal dialog of that object name only: a progress sheet that comes and goes
// first is passed over.
void whenModalShown(const QString& name, std::function<void(QWidget*)> handle);
void whenPopupShown(std::function<void(QWidget*)> handle);

// A fresh sandbox root for each test, the app pointed at it with a recording runner (or the real
// stand-in) and a group lookup the test controls; the main window, every queued answer and the
// download server hook are reset afterwards.
class UiFixture {
public:
    enum class Scripts { Recorded, RunByStandIn };

    // With the stand-in, the shared extensions folder exists and the temporary folder lies in the
    // sandbox, where tests can see that nothing is left behind.
    explicit UiFixture(Scripts scripts = Scripts::Recorded);
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    Sandbox& sandbox() { return m_sandbox; }
    const WellKnownFolders& folders() const { return m_folders; }
    RecordingRunner& runner() { return *m_runner; }
    RecordingRunner& standIn() { return *m_standIn; }
    // The owning group the start-up check reads for the extensions folder.
    std::string group = "staff";

private:
    Sandbox m_sandbox;
    WellKnownFolders m_folders;
    RecordingRunner* m_runner = nullptr;   // owned by the app
    RecordingRunner* m_standIn = nullptr;  // owned by the app
};

// Answers the information and license dialogs as they come up, one step each, written
// "dialog:action": dialog "info" or "license"; action "install", "cancel" (info), "yes", "no"
// (license), or "close", "escape", "return" (either). Each step waits for its dialog to be the
// active modal window. `shown` gets what the dialog showed at each step: "info: title | name |
// author | description" or "license: text".
class DialogPlayer : public QObject {
    Q_OBJECT

public:
    explicit DialogPlayer(QStringList steps);
    bool done() const { return m_steps.isEmpty(); }

    QStringList shown;
    QString failure;  // set when a dialog did not come up in time

private:
    void poll(int attemptsLeft);
    QStringList m_steps;
};

}  // namespace plugwell::test

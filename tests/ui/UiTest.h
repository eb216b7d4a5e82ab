#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "platform/PrivilegedRunner.h"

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
void whenPopupShown(std::function<void(QWidget*)> handle);

// Records every script instead of running it, and answers with a result the test sets.
class RecordingRunner : public PrivilegedRunner {
public:
    RecordingRunner() : PrivilegedRunner(Mode::AppleScriptUser, {}) {}
    RunResult run(const CommandScript& script) override;

    std::vector<CommandScript> scripts;
    RunResult answer;
};

// A fresh sandbox root for each test, the app pointed at it with a recording runner and a
// group lookup the test controls; the main window and every queued answer are gone afterwards.
class UiFixture {
public:
    UiFixture();
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    Sandbox& sandbox() { return m_sandbox; }
    RecordingRunner& runner() { return *m_runner; }
    // The owning group the start-up check reads for the extensions folder.
    std::string group = "staff";

private:
    Sandbox m_sandbox;
    RecordingRunner* m_runner = nullptr;  // owned by the app
};

}  // namespace plugwell::test

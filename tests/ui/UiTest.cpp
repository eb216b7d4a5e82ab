#include "UiTest.h"

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <map>

#include "app/App.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

namespace plugwell::test {

namespace {

std::map<QString, TestFactory>& registry() {
    static std::map<QString, TestFactory> classes;
    return classes;
}

}  // namespace

bool registerTestClass(const char* name, TestFactory factory) {
    registry().emplace(QString::fromLatin1(name), std::move(factory));
    return true;
}

namespace {

void whenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> handle, int attemptsLeft) {
    if (QWidget* widget = find(); widget != nullptr && widget->isVisible()) {
        handle(widget);
        return;
    }
    if (attemptsLeft == 0) {
        QFAIL("no dialog or menu came up");
    }
    QTimer::singleShot(10, QCoreApplication::instance(),
                       [find = std::move(find), handle = std::move(handle), attemptsLeft] {
                           whenShown(find, handle, attemptsLeft - 1);
                       });
}

}  // namespace

void whenModalShown(std::function<void(QWidget*)> handle) {
    whenShown([] { return QApplication::activeModalWidget(); }, std::move(handle), 500);
}

void whenPopupShown(std::function<void(QWidget*)> handle) {
    whenShown([] { return QApplication::activePopupWidget(); }, std::move(handle), 500);
}

RunResult RecordingRunner::run(const CommandScript& script) {
    scripts.push_back(script);
    return answer;
}

UiFixture::UiFixture() {
    App* app = App::instance();
    MessageBox::reset();
    FileDialog::reset();
    app->setFolders(m_sandbox.folders());
    auto runner = std::make_unique<RecordingRunner>();
    m_runner = runner.get();
    app->setRunner(std::move(runner));
    app->setGroupLookup([this](const std::filesystem::path&) { return group; });
}

UiFixture::~UiFixture() {
    App* app = App::instance();
    delete app->existingMainWindow();
    MessageBox::reset();
    FileDialog::reset();
}

}  // namespace plugwell::test

// ui_tests [CLASS [Qt Test arguments]]: one test class, or all of them in turn.
int main(int argc, char** argv) {
    plugwell::App app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const QString program = arguments.takeFirst();
    QString only;
    if (!arguments.isEmpty() && plugwell::test::registry().count(arguments.first()) != 0) {
        only = arguments.takeFirst();
    }
    arguments.prepend(program);
    int failures = 0;
    for (const auto& [name, factory] : plugwell::test::registry()) {
        if (only.isEmpty() || name == only) {
            const std::unique_ptr<QObject> test = factory();
            failures += QTest::qExec(test.get(), arguments);
        }
    }
    return failures == 0 ? 0 : 1;
}

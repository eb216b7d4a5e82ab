#include "UiTest.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

#include "app/App.h"
#include "ui/ExtensionInfo.h"
#include "ui/FileDialog.h"
#include "ui/InstallSummary.h"
#include "ui/LicenseWindow.h"
#include "ui/MainToolbar.h"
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

void whenModalShown(const QString& name, std::function<void(QWidget*)> handle) {
    whenShown(
        [name]() -> QWidget* {
            QWidget* modal = QApplication::activeModalWidget();
            return modal != nullptr && modal->objectName() == name ? modal : nullptr;
        },
        std::move(handle), 500);
}

void whenPopupShown(std::function<void(QWidget*)> handle) {
    whenShown([] { return QApplication::activePopupWidget(); }, std::move(handle), 500);
}

UiFixture::UiFixture(Scripts scripts) : m_folders(m_sandbox.folders()) {
    App* app = App::instance();
    MessageBox::reset();
    FileDialog::reset();
    // The summary before an install is answered Install unless a test says otherwise, and installs
    // go to all users until a test chooses otherwise.
    InstallSummary::setStandingAnswer(MessageBox::Answer::Action);
    rememberScope(Scope::System);
    if (scripts == Scripts::RunByStandIn) {
        m_folders.temporary = m_sandbox.root() / "tmp";
        std::filesystem::create_directories(m_folders.temporary);
        std::filesystem::create_directories(m_folders.extensionsFolder());
    }
    app->setFolders(m_folders);
    if (scripts == Scripts::RunByStandIn) {
        auto runner = std::make_unique<RecordingRunner>(PLUGWELL_RUNNER_DIR);
        m_standIn = runner.get();
        app->setRunner(std::move(runner));
    } else {
        auto runner = std::make_unique<RecordingRunner>();
        m_runner = runner.get();
        app->setRunner(std::move(runner));
    }
    app->setGroupLookup([this](const std::filesystem::path&) { return group; });
}

UiFixture::~UiFixture() {
    App* app = App::instance();
    delete app->existingMainWindow();
    MessageBox::reset();
    InstallSummary::setStandingAnswer(MessageBox::Answer::Action);
    FileDialog::reset();
    MainToolbar::setDownloadServer(QString());
}

DialogPlayer::DialogPlayer(QStringList steps) : m_steps(std::move(steps)) {
    QTimer::singleShot(0, this, [this] { poll(500); });
}

void DialogPlayer::poll(int attemptsLeft) {
    if (m_steps.isEmpty()) {
        return;
    }
    const QString dialog = m_steps.first().section(QLatin1Char(':'), 0, 0);
    const QString action = m_steps.first().section(QLatin1Char(':'), 1);
    const QString name =
        dialog == QLatin1String("info") ? QStringLiteral("ExtensionInfo") : QStringLiteral("LicenseWindow");
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->objectName() != name) {
        if (attemptsLeft == 0) {
            failure = QStringLiteral("%1 did not come up for %2").arg(name, m_steps.first());
            m_steps.clear();
            // Unblocks the test: whatever is open goes.
            if (modal != nullptr) {
                modal->close();
            }
            return;
        }
        QTimer::singleShot(10, this, [this, attemptsLeft] { poll(attemptsLeft - 1); });
        return;
    }
    m_steps.removeFirst();
    if (auto* info = qobject_cast<ExtensionInfo*>(modal)) {
        shown.append(QStringLiteral("info: %1 | %2 | %3 | %4")
                         .arg(info->windowTitle(), info->extensionName()->text(),
                              info->extensionAuthor()->text(), info->extensionDescription()->toPlainText()));
    } else if (auto* license = qobject_cast<LicenseWindow*>(modal)) {
        shown.append(QStringLiteral("license: %1").arg(license->licenseText()->toPlainText()));
    }
    // The next step is queued first: this one may block in a nested dialog until it is answered.
    QTimer::singleShot(10, this, [this] { poll(500); });
    if (action == QLatin1String("install")) {
        qobject_cast<ExtensionInfo*>(modal)->installButton()->click();
    } else if (action == QLatin1String("cancel")) {
        qobject_cast<ExtensionInfo*>(modal)->cancelButton()->click();
    } else if (action == QLatin1String("yes")) {
        qobject_cast<LicenseWindow*>(modal)->approveButton()->click();
    } else if (action == QLatin1String("no")) {
        qobject_cast<LicenseWindow*>(modal)->cancelButton()->click();
    } else if (action == QLatin1String("close")) {
        modal->close();
    } else {
        QWidget* target = modal->focusWidget() != nullptr ? modal->focusWidget() : modal;
        QTest::keyClick(target, action == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
    }
}

}  // namespace plugwell::test

// ui_tests [CLASS [Qt Test arguments]]: one test class, or all of them in turn.
int main(int argc, char** argv) {
    plugwell::App app(argc, argv);
    // The tests keep their settings in a folder of their own, never in the user's.
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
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

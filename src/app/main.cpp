#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#include "app/App.h"
#include "app/ScreenshotScript.h"
#include "platform/InterruptCleanup.h"
#include "ui/DocumentTypes.h"
#include "ui/PathText.h"

namespace {

[[noreturn]] void usageError(const QString& message) {
    std::fprintf(stderr, "plugwell: %s\n", qPrintable(message));
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    plugwell::interruptCleanup::install();
    // Qt 6 draws for high-resolution displays by itself; there is nothing to switch on.
    plugwell::DocumentTypes::declaredTypes();
    plugwell::App app(argc, argv);
#if !defined(Q_OS_MACOS)
    QApplication::setStyle(QStringLiteral("Fusion"));
#endif

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Installs and manages CEP extensions of the Adobe host applications."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption root(
        QStringLiteral("root"),
        QStringLiteral("Work on a sandbox root laid out like a Mac instead of the system."),
        QStringLiteral("DIR"));
    QCommandLineOption screenshots(QStringLiteral("screenshot-script"),
                                   QStringLiteral("Save screenshots of the main views into DIR, then quit."),
                                   QStringLiteral("DIR"));
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(root);
    parser.addOption(screenshots);
    parser.addPositionalArgument(QStringLiteral("FILE.zxp"), QStringLiteral("A package to install."),
                                 QStringLiteral("[FILE.zxp]"));
    parser.process(app);

    if (parser.isSet(root)) {
        const QString folder = parser.value(root);
        if (!QFileInfo(folder).isDir()) {
            usageError(QStringLiteral("%1 is not a folder").arg(folder));
        }
        app.setFolders(plugwell::WellKnownFolders::forRoot(plugwell::toPath(folder)));
    }
    QStringList documents;
    for (const QString& argument : parser.positionalArguments()) {
        if (!plugwell::DocumentTypes::isAcceptedFile(argument)) {
            usageError(QStringLiteral("%1 is not a ZXP package").arg(argument));
        }
        documents.append(QFileInfo(argument).absoluteFilePath());
    }

    if (parser.isSet(screenshots)) {
        return plugwell::runScreenshotScript(app, parser.value(screenshots), documents);
    }
    app.start(documents);
    return app.exec();
}

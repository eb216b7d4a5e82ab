/*
 * Wraps the open-file dialog so it opens in the folder of the last chosen file, kept in QSettings,
 * and lets tests queue answers that stand in for the real dialog, each such call being recorded
 * with its caption, filter and starting folder for takeAnswered.
 */
#include "ui/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace plugwell {

namespace {

const QString kLastFolderKey = QStringLiteral("installDialog/lastFolder");

struct TestAnswers {
    QList<QString> queued;
    QList<FileDialog::Request> answered;
};

TestAnswers& testAnswers() {
    static TestAnswers answers;
    return answers;
}

}  // namespace

QString FileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    QSettings settings;
    const QString folder = settings.value(kLastFolderKey).toString();
    TestAnswers& answers = testAnswers();
    QString chosen;
    // Any queued answer skips the real dialog, an empty one included; answers are used first in,
    // first out.
    if (!answers.queued.isEmpty()) {
        answers.answered.append({caption, filter, folder});
        chosen = answers.queued.takeFirst();
    } else {
        chosen = QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }
    if (!chosen.isEmpty()) {
        settings.setValue(kLastFolderKey, QFileInfo(chosen).absolutePath());
    }
    return chosen;
}

void FileDialog::setNextFileName(const QString& fileName) {
    testAnswers().queued.append(fileName);
}

QList<FileDialog::Request> FileDialog::takeAnswered() {
    QList<Request> answered;
    answered.swap(testAnswers().answered);
    return answered;
}

void FileDialog::reset() {
    testAnswers().queued.clear();
    testAnswers().answered.clear();
}

}  // namespace plugwell

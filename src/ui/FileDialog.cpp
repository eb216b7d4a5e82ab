#include "ui/FileDialog.h"

#include <QFileDialog>

namespace plugwell {

namespace {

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
    TestAnswers& answers = testAnswers();
    if (!answers.queued.isEmpty()) {
        answers.answered.append({caption, filter});
        return answers.queued.takeFirst();
    }
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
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

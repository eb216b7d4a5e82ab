#include "ui/MessageBox.h"

#include <QPushButton>

#include <memory>

namespace plugwell {

namespace {

struct TestAnswers {
    QList<MessageBox::Answer> queued;
    QList<MessageBox::Request> answered;
};

TestAnswers& testAnswers() {
    static TestAnswers answers;
    return answers;
}

}  // namespace

QMessageBox* MessageBox::build(QWidget* parent, const Request& request) {
    auto* box = new QMessageBox(parent);
    box->setIcon(request.icon);
    box->setWindowTitle(request.title);
    box->setText(request.text);
    box->setTextFormat(Qt::PlainText);
    QPushButton* action = box->addButton(request.actionCaption, QMessageBox::AcceptRole);
    if (request.withCancel) {
        box->setEscapeButton(box->addButton(QMessageBox::Cancel));
    } else {
        box->setEscapeButton(action);
    }
    box->setDefaultButton(action);
    // A sheet on macOS; elsewhere a dialog that blocks only its own window.
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

MessageBox::Answer MessageBox::show(QWidget* parent, const Request& request) {
    TestAnswers& answers = testAnswers();
    if (!answers.queued.isEmpty()) {
        answers.answered.append(request);
        return answers.queued.takeFirst();
    }
    const std::unique_ptr<QMessageBox> box(build(parent, request));
    box->exec();
    // Without a cancel button, closing the box is the same as pressing its one button.
    if (!request.withCancel || box->clickedButton() == box->defaultButton()) {
        return Answer::Action;
    }
    return Answer::Cancel;
}

void MessageBox::setNextAnswer(Answer answer) {
    testAnswers().queued.append(answer);
}

QList<MessageBox::Request> MessageBox::takeAnswered() {
    QList<Request> answered;
    answered.swap(testAnswers().answered);
    return answered;
}

void MessageBox::reset() {
    testAnswers().queued.clear();
    testAnswers().answered.clear();
}

qsizetype MessageBox::pendingAnswers() {
    return testAnswers().queued.size();
}

}  // namespace plugwell

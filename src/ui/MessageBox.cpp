#include "ui/MessageBox.h"

#include <QPushButton>

#include "ui/Sheet.h"

#include <memory>

namespace plugwell {

namespace {

// Centred on its window once its size is known, just before it appears.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        centreOnParent(*this);
    }
};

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
    auto* box = new CentredMessageBox(parent);
    box->setIcon(request.icon);
    box->setWindowTitle(request.title);
    box->setText(request.text);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(request.informative);
    QPushButton* action = box->addButton(request.actionCaption, QMessageBox::AcceptRole);
    box->setDefaultButton(action);
    if (request.withCancel) {
        QPushButton* cancel = box->addButton(QMessageBox::Cancel);
        box->setEscapeButton(cancel);
        if (request.cancelIsDefault) {
            box->setDefaultButton(cancel);
        }
    } else {
        box->setEscapeButton(action);
    }
    box->setAccessibleName(request.title.isEmpty() ? request.text : request.title);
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
    QAbstractButton* clicked = box->clickedButton();
    if (!request.withCancel || (clicked != nullptr && box->buttonRole(clicked) == QMessageBox::AcceptRole)) {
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

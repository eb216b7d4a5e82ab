#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

namespace plugwell {

// Every message the app shows goes through here: window-modal to its parent (a sheet on macOS).
// Tests queue the next answers, like KeePassXC's MessageBox::setNextAnswer; a box answered that
// way is not shown but recorded, so its texts can be checked.
class MessageBox {
public:
    enum class Answer { Action, Cancel };

    struct Request {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QString actionCaption = QStringLiteral("OK");  // the default button
        bool withCancel = false;                       // a standard Cancel button besides it
    };

    // Shows the box and waits for the answer; the Escape key and the close button cancel.
    static Answer show(QWidget* parent, const Request& request);
    // The box show() would display, for callers (and tests) that drive it themselves.
    static QMessageBox* build(QWidget* parent, const Request& request);

    static void setNextAnswer(Answer answer);
    // The boxes answered from the queue since the last call, oldest first.
    static QList<Request> takeAnswered();
    // Forgets queued answers that no box used, and the record.
    static void reset();
    static qsizetype pendingAnswers();
};

}  // namespace plugwell

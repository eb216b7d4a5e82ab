#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

namespace plugwell {

// Every message the app shows goes through here: window-modal to its parent (a sheet on macOS),
// centred on it.
// Tests queue the next answers, like KeePassXC's MessageBox::setNextAnswer; a box answered that
// way is not shown but recorded, so its texts can be checked.
class MessageBox {
public:
    enum class Answer { Action, Cancel };

    struct Request {
        Request() = default;
        Request(QMessageBox::Icon icon, QString title, QString text,
                QString actionCaption = QStringLiteral("OK"), bool withCancel = false,
                QString informative = {}, bool cancelIsDefault = false)
            : icon(icon),
              title(std::move(title)),
              text(std::move(text)),
              actionCaption(std::move(actionCaption)),
              withCancel(withCancel),
              informative(std::move(informative)),
              cancelIsDefault(cancelIsDefault) {}

        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QString actionCaption = QStringLiteral("OK");  // the default button, unless cancelIsDefault
        bool withCancel = false;                       // a standard Cancel button besides it
        QString informative;                           // smaller text below: details, the system's words
        bool cancelIsDefault = false;                  // Return presses Cancel (destructive actions)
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

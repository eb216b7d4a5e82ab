#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace plugwell {

// The open-file dialog. Tests give the next answer instead of a user, like KeePassXC's
// fileDialog()->setNextFileName; a request answered that way is recorded.
class FileDialog {
public:
    struct Request {
        QString caption;
        QString filter;
        QString folder;  // where the dialog opens
    };

    // The chosen file's path, or an empty text when the user cancelled. Opens in the folder of the
    // file chosen last time, which is kept in the user's settings.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);

    // An empty name answers as a cancel.
    static void setNextFileName(const QString& fileName);
    static QList<Request> takeAnswered();
    static void reset();
};

}  // namespace plugwell

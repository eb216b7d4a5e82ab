#include "ui/Sheet.h"

#include <QDialog>
#include <QWidget>

namespace plugwell {

void makeSheet(QDialog& dialog) {
#if defined(Q_OS_MACOS)
    dialog.setWindowFlags(Qt::Sheet);
#else
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
#endif
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    dialog.setMinimumSize(64, 64);
}

void centreOnParent(QWidget& dialog) {
    const QWidget* parent = dialog.parentWidget();
    if (parent == nullptr || !parent->window()->isVisible()) {
        return;
    }
    const QWidget* window = parent->window();
    dialog.adjustSize();
    // move() places the frame; its size is that of the dialog with the frame the system adds.
    QRect centred(QPoint(), dialog.frameGeometry().size());
    centred.moveCenter(window->frameGeometry().center());
    dialog.move(centred.topLeft());
}

}  // namespace plugwell

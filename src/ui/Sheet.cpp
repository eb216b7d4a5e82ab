#include "ui/Sheet.h"

#include <QDialog>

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

}  // namespace plugwell

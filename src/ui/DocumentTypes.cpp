#include "ui/DocumentTypes.h"

#include <QStringList>

namespace plugwell::DocumentTypes {

QString DocumentType::fileDialogFilter() const {
    return QStringLiteral("%1 (*%2)").arg(displayName, extension);
}

bool DocumentType::matches(const QString& fileName) const {
    return fileName.endsWith(extension, Qt::CaseInsensitive);
}

const DocumentType& adobeZipFormatExtensionPackage() {
    // Defined once in the build (cmake/MacBundle.cmake), which writes the same values into the
    // Info.plist that registers the type with macOS.
    static const DocumentType type{
        QStringLiteral(PLUGWELL_ZXP_DISPLAY_NAME), QStringLiteral("." PLUGWELL_ZXP_EXTENSION),
        QStringLiteral(PLUGWELL_ZXP_MAC_TYPE),     QStringLiteral(PLUGWELL_ZXP_MAC_CREATOR),
        QStringLiteral(PLUGWELL_ZXP_MIME_TYPE),    QStringLiteral(PLUGWELL_ZXP_UTI),
        QStringLiteral(PLUGWELL_ZXP_CONFORMS_TO),  true,
    };
    return type;
}

const QList<DocumentType>& declaredTypes() {
    static const QList<DocumentType> types{adobeZipFormatExtensionPackage()};
    return types;
}

QString fileDialogFilter() {
    QStringList filters;
    for (const DocumentType& type : declaredTypes()) {
        filters.append(type.fileDialogFilter());
    }
    return filters.join(QStringLiteral(";;"));
}

bool isAcceptedFile(const QString& fileName) {
    for (const DocumentType& type : declaredTypes()) {
        if (type.matches(fileName)) {
            return true;
        }
    }
    return false;
}

}  // namespace plugwell::DocumentTypes

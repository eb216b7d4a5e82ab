#include "app/DocumentTypes.h"

#include <QStringList>

namespace plugwell::DocumentTypes {

QString DocumentType::fileDialogFilter() const {
    return QStringLiteral("%1 (*%2)").arg(displayName, extension);
}

bool DocumentType::matches(const QString& fileName) const {
    return fileName.endsWith(extension, Qt::CaseInsensitive);
}

const DocumentType& AdobeZipFormatExtensionPackage() {
    static const DocumentType type{
        QStringLiteral("Adobe Zip Format Extension Package"),
        QStringLiteral(".zxp"),
        QStringLiteral("MMXP"),
        QStringLiteral("hDmp"),
        QStringLiteral("application/vnd.adobe.air-ucf-package+zip"),
        QStringLiteral(PLUGWELL_BUNDLE_ID "-Adobe-Zip-Format-Extension-Package"),
        QStringLiteral("public.data"),
        true,
    };
    return type;
}

const QList<DocumentType>& declaredTypes() {
    static const QList<DocumentType> types{AdobeZipFormatExtensionPackage()};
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

#pragma once

#include <QList>
#include <QString>

namespace plugwell::DocumentTypes {

// A document type the application declares to the system and opens.
struct DocumentType {
    QString displayName;
    QString extension;   // with its dot, e.g. ".zxp"
    QString macType;     // classic four-letter file type code
    QString macCreator;  // classic four-letter creator code
    QString mimeType;
    QString uti;  // uniform type identifier
    QString conformsTo;
    bool exported = true;  // declared by this application, not imported from elsewhere

    // "Name (*.ext)", the form QFileDialog takes.
    QString fileDialogFilter() const;
    // Whether a file of this name is of this type (its name ends in the extension, any case).
    bool matches(const QString& fileName) const;
};

// The ZXP package.
const DocumentType& adobeZipFormatExtensionPackage();

// Every type the application declares; it holds the ZXP package.
const QList<DocumentType>& declaredTypes();

// The filter text for an open-file dialog offering every declared type.
QString fileDialogFilter();
// Whether a dropped or opened file is of a declared type.
bool isAcceptedFile(const QString& fileName);

}  // namespace plugwell::DocumentTypes

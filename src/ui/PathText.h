#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace plugwell {

// Paths travel as the file system's own bytes; QString only for showing and Qt's dialogs.
inline std::filesystem::path toPath(const QString& text) {
    return QFile::encodeName(text).toStdString();
}
inline QString toQString(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

}  // namespace plugwell

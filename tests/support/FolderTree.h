#pragma once

// A folder as its files' SHA-256 tree: one line per file, its path relative
// to the folder and the SHA-256 of its bytes ("kept/Show-2.0.logdata 3f2a..."),
// sorted. Folders show through their files; a link shows as its target.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vand::test {

inline QString FileSha256(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

inline QString BytesSha256(const std::string& bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

inline QStringList FolderTree(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    QStringList lines;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const QString path = QString::fromStdString(it->path().lexically_relative(folder).generic_string());
        if (it->is_symlink())
            lines << path + " -> " + QString::fromStdString(fs::read_symlink(it->path()).string());
        else if (it->is_regular_file())
            lines << path + " " + FileSha256(it->path());
    }
    lines.sort();
    return lines;
}

} // namespace vand::test

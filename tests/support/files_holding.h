#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <map>

namespace wardix::test {

// Every plain file below folder that can be read, hidden ones too and none
// through a link, with whether it holds bytes: where a secret went.
inline std::map<QString, bool> filesHolding(const QString &folder, const QByteArray &bytes)
{
    std::map<QString, bool> files;
    for (QDirIterator found(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         found.hasNext();) {
        const QString path = found.next();
        QFile file(path);
        if (QFileInfo(path).isSymLink() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        files[path] = file.readAll().contains(bytes);
    }
    return files;
}

}  // namespace wardix::test

#include "control/channel.h"

#include "platform/log_files.h"

#include <QCryptographicHash>
#include <QDir>

namespace wardix::control {

namespace {

#ifndef Q_OS_WIN
// sockaddr_un holds 108 bytes with the closing NUL.
constexpr qsizetype MaxSocketPathBytes = 107;

QString socketFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("control"));
}
#endif

}  // namespace

Channel::Channel(const QString &dataFolder) : folder(QDir(dataFolder).absolutePath()) {}

Result<QString> Channel::name() const
{
#ifdef Q_OS_WIN
    // Pipes share one namespace: the folder's path, whatever its case, names it.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toLower().toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QString(QStringLiteral("wardix-") + QString::fromLatin1(hash.toHex().left(32)));
#else
    const QString path = QDir(socketFolder(folder)).filePath(QStringLiteral("wardix.socket"));
    if (QFile::encodeName(path).size() > MaxSocketPathBytes)
        return Failure{"the data folder's path is too long for a command socket (at most about 80 bytes)", {}};
    return path;
#endif
}

Result<> Channel::prepare() const
{
#ifdef Q_OS_WIN
    return {};
#else
    return platform::makeOwnerOnlyFolder(QFile::encodeName(socketFolder(folder)).toStdString());
#endif
}

}  // namespace wardix::control

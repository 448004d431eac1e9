/*
 * Derives the address of a local command socket from a data folder and takes that address for one
 * server. Because the name comes from the folder alone, a keeper and its clients arrive at the
 * same address without exchanging anything. Taking it goes in a fixed order: the name, the folder,
 * a probe for a living keeper, then the bind. On POSIX the socket file made there is recorded in
 * the object, since release() needs that record to remove it.
 */
#include "control/channel.h"

#include "platform/log_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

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

// Absolute from the start, so a later change of the working directory leaves the name as it was.
Channel::Channel(const QString &dataFolder) : folder(QDir(dataFolder).absolutePath()) {}

Result<QString> Channel::name() const
{
#ifdef Q_OS_WIN
    // Pipes share one namespace: the folder's path, whatever its case, names it.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toLower().toUtf8(),
                                                     QCryptographicHash::Sha256);
    // The 7 characters and the first 32 hex digits make 39, however long the folder's path is.
    return QString(QStringLiteral("wardix-") + QString::fromLatin1(hash.toHex().left(32)));
#else
    const QString path = QDir(socketFolder(folder)).filePath(QStringLiteral("wardix.socket"));
    // Counted in encoded bytes, not characters: "/control/wardix.socket" takes 22 of the 107,
    // which leaves 85 for the folder.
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

Result<> Channel::listen(QLocalServer &server)
{
    const Result<QString> name = this->name();
    if (!name.ok())
        return name.failure();
    if (const Result<> prepared = prepare(); !prepared.ok())
        return prepared;
    QLocalSocket probe;
    probe.connectToServer(name.value());
    if (probe.waitForConnected(1000))
        return failureWith(QStringLiteral("another Wardix already takes commands at %1").arg(name.value()));
#ifdef Q_OS_WIN
    if (!server.listen(name.value()))
        return failureWith(QStringLiteral("cannot take commands at %1: %2").arg(name.value(), server.errorString()));
#else
    const Result<platform::SocketFile> socket =
        platform::listenOnSocketFile(QFile::encodeName(name.value()).toStdString(), server.maxPendingConnections());
    if (!socket.ok())
        return failureWith(QStringLiteral("cannot take commands at %1: %2").arg(name.value(), messageText(socket)));
    // release() needs it to tell this socket file from another keeper's.
    own = socket.value();
    // The file Qt would remove when it closes has been renamed already.
    if (!server.listen(own.descriptor))
        return failureWith(QStringLiteral("cannot take commands at %1: %2").arg(name.value(), server.errorString()));
#endif
    return {};
}

void Channel::release() const
{
#ifndef Q_OS_WIN
    if (const Result<QString> name = this->name(); name.ok() && own.descriptor >= 0)
        platform::removeSocketFile(QFile::encodeName(name.value()).toStdString(), own);
#endif
}

}  // namespace wardix::control

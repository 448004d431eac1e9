#include "catalogue/data_folder_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

namespace wardix::catalogue {

namespace {

// The locks this process holds, so a lock naming our own pid can be told
// apart from one a killed copy left under the same pid.
QSet<QString> &heldHere()
{
    static QSet<QString> held;
    return held;
}

}  // namespace

DataFolderLock::DataFolderLock(const QString &folder)
    : folder(QDir::toNativeSeparators(folder)),
      lockPath(QDir(folder).filePath(QString::fromLatin1(FileName))),
      lock(lockPath)
{
    // Wardix runs for months: only a holder that no longer runs makes the lock
    // stale, never its age.
    lock.setStaleLockTime(0);
}

DataFolderLock::~DataFolderLock()
{
    if (lock.isLocked())
        heldHere().remove(lockPath);
}

Result<> DataFolderLock::acquire()
{
    if (lock.tryLock(0)) {
        heldHere().insert(lockPath);
        return {};
    }
    // A copy killed earlier may have had the pid we have now (pids come round
    // again, and after a reboot often in the same order): its lock names a
    // running process of our name, which is us, though we do not hold it.
    if (qint64 pid = 0; lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&pid, nullptr, nullptr)
                        && pid == QCoreApplication::applicationPid() && !heldHere().contains(lockPath)
                        && lock.removeStaleLockFile() && lock.tryLock(0)) {
        heldHere().insert(lockPath);
        return {};
    }
    switch (lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        lock.getLockInfo(&pid, &host, &application);
        return failureWith(QStringLiteral("Wardix is already running on the data folder\n%1\n(process %2 on %3).\n\n"
                                          "This copy ends without changing anything.")
                               .arg(folder, QString::number(pid), host));
    }
    case QLockFile::PermissionError:
        return failureWith(QStringLiteral("Wardix cannot use the data folder\n%1\nbecause it may not create the file %2 "
                                          "there (permission denied).")
                               .arg(folder, QString::fromLatin1(FileName)));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return failureWith(QStringLiteral("Wardix cannot lock the data folder\n%1.").arg(folder));
}

}  // namespace wardix::catalogue

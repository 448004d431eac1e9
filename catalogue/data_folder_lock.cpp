#include "catalogue/data_folder_lock.h"

#include <QDir>

namespace wardix::catalogue {

DataFolderLock::DataFolderLock(const QString &folder)
    : folder(QDir::toNativeSeparators(folder)), lock(QDir(folder).filePath(QString::fromLatin1(FileName)))
{
    // Wardix runs for months: only a holder that no longer runs makes the lock
    // stale, never its age.
    lock.setStaleLockTime(0);
}

Result<> DataFolderLock::acquire()
{
    if (lock.tryLock(0))
        return {};
    // Qt judges a holder by its pid and program name, but pids come round
    // again: a killed copy's pid may now be ours, or a process's that cannot
    // be looked into. The lock file itself is what tells: a running holder
    // keeps it locked, and removing it fails then.
    if (lock.error() == QLockFile::LockFailedError && lock.removeStaleLockFile() && lock.tryLock(0))
        return {};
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

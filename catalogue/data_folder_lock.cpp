#include "catalogue/data_folder_lock.h"

#include <QDir>
#include <QFile>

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
    Result<std::unique_ptr<platform::FolderClaim>> claimed =
        platform::claimFolder(QFile::encodeName(QDir::fromNativeSeparators(folder)).toStdString());
    if (!claimed.ok()) {
        if (claimed.code() == std::errc::resource_unavailable_try_again)
            return refusal();
        return failureWith(QStringLiteral("Wardix cannot lock the data folder\n%1\n(%2).").arg(folder, messageText(claimed)));
    }
    claim = std::move(claimed.value());
    if (lock.tryLock(0))
        return {};
    // Qt judges a holder by its pid and program name, but pids come round
    // again: a killed copy's pid may now be ours, or a process's that cannot
    // be looked into. The lock file itself is what tells: a running holder
    // keeps it locked, and removing it fails then.
    if (lock.error() == QLockFile::LockFailedError && lock.removeStaleLockFile() && lock.tryLock(0))
        return {};
    claim.reset();
    return refusal();
}

Result<> DataFolderLock::refusal()
{
    switch (lock.error()) {
    case QLockFile::NoError:  // the folder itself is held
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        // The lock file may have been deleted; the folder stays held all the same.
        const QString holder = lock.getLockInfo(&pid, &host, &application)
                                   ? QStringLiteral("\n(process %1 on %2)").arg(QString::number(pid), host)
                                   : QString();
        return failureWith(QStringLiteral("Wardix is already running on the data folder\n%1%2.\n\n"
                                          "This copy ends without changing anything.")
                               .arg(folder, holder));
    }
    case QLockFile::PermissionError:
        return failureWith(QStringLiteral("Wardix cannot use the data folder\n%1\nbecause it may not create the file %2 "
                                          "there (permission denied).")
                               .arg(folder, QString::fromLatin1(FileName)));
    case QLockFile::UnknownError:
        break;
    }
    return failureWith(QStringLiteral("Wardix cannot lock the data folder\n%1.").arg(folder));
}

}  // namespace wardix::catalogue

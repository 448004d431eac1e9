/*
 * Picks the folder for Wardix's state files, creates it if need be, and vets who can write to it.
 * The choice only looks at the disk, while creation ends in the privacy check, so success means
 * that the folder exists and passed. Failures come back as a Result with text fit to show the
 * user.
 */
#include "catalogue/data_folder.h"

#include "catalogue/id_list_file.h"
#include "platform/state_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace wardix::catalogue {

QString DataFolder::choose(const QString &executableFolder, const QString &perUserFolder)
{
    const QDir beside(executableFolder);
    for (const char *name : {IdListFile::FileName, PortableMarker}) {
        if (QFileInfo::exists(beside.filePath(QString::fromLatin1(name))))
            return executableFolder;
    }
    return perUserFolder;
}

Result<> DataFolder::create(const QString &folder)
{
    // The per-user location is empty when there is no home to put it in.
    if (folder.isEmpty())
        return failureWith(QStringLiteral("Wardix finds no data folder: its user has no home folder (HOME)."));
    std::error_code error;
    const std::filesystem::path path(folder.toStdU16String());
    // Made the user's alone, whatever the umask grants others.
    if (std::filesystem::create_directories(path, error))
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    // Holds a failure of either step above. create_directories returns true only when it made the
    // folder, so one that was already there keeps its permissions and is judged by the check
    // below.
    if (error)
        return Failure{QStringLiteral("Cannot create the data folder %1: %2")
                           .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(error.message()))
                           .toStdString(),
                       error};
    return checkPrivate(folder);
}

Result<> DataFolder::checkPrivate(const QString &folder)
{
    const Result<> checked = platform::checkPrivateFolder(QFile::encodeName(folder).toStdString());
    if (checked.ok())
        return {};
    const QString shown = QDir::toNativeSeparators(folder);
    QString fix;
    // Only this code gets the chmod advice; for other failures fix stays empty and %3 vanishes.
    if (checked.code() == std::errc::operation_not_permitted)
        fix = QStringLiteral(" Make it writable by its owner alone (chmod go-w %1), owned by the user Wardix runs as.").arg(shown);
    // One arg call fills all three places in a single pass, so a folder named "a%3" is shown as it
    // is.
    return Failure{QStringLiteral("Wardix does not use the data folder %1: %2, and whoever may plant files there "
                                  "could make Wardix write or stop what they choose.%3")
                       .arg(shown, messageText(checked), fix)
                       .toStdString(),
                   checked.code()};
}

}  // namespace wardix::catalogue

#include "catalogue/settings_store.h"

#include "catalogue/server_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>

namespace wardix::catalogue {

namespace {

std::unique_ptr<QSettings> openStore()
{
    const QString name = QString::fromLatin1(ServerSettings::Application);
#ifdef Q_OS_WIN
    // Where the Visual Basic runtime's SaveSetting keeps a program's settings,
    // so servers set up by hand there are found.
    return std::make_unique<QSettings>(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\") + name, QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
#endif
}

QString notSaved(const QString &path)
{
    return QStringLiteral("Cannot write the settings file %1: it could not be saved whole (is the disk full, or the "
                          "file not writable?), so it keeps what it held")
        .arg(QDir::toNativeSeparators(path));
}

#ifndef Q_OS_WIN
std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A name beside the settings file that nothing else uses, and that Qt has
// not seen: Qt keeps what it read of a file, by name, for the whole process.
QString nameBeside(const QString &path, const char *kind)
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1.%2-%3-%4")
        .arg(path, QLatin1String(kind))
        .arg(QCoreApplication::applicationPid())
        .arg(counter++);
}

using Values = QMap<QString, QString>;

Values everyValue(QSettings &settings)
{
    Values values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

// What the file holds on the disk, read under a name of its own, so that
// nothing Qt holds in memory stands in for it.
std::optional<Values> valuesOnDisk(const QString &path)
{
    const QString probe = nameBeside(path, "check");
    std::error_code error;
    std::filesystem::create_hard_link(fileSystemPath(path), fileSystemPath(probe), error);
    if (error == std::errc::no_such_file_or_directory)
        return Values();
    if (error)
        return std::nullopt;
    Values values;
    {
        QSettings reread(probe, QSettings::IniFormat);
        values = everyValue(reread);
    }
    std::filesystem::remove(fileSystemPath(probe), error);
    return values;
}
#endif

}  // namespace

std::unique_ptr<QSettings> openSettingsStore(const QString &group)
{
    auto store = openStore();
    store->beginGroup(group);
    return store;
}

#ifdef Q_OS_WIN
// The registry changes each value whole.
SettingsChange::SettingsChange(const QString &group) : draft(openSettingsStore(group)) {}

SettingsChange::~SettingsChange() = default;

Result<> SettingsChange::save()
{
    draft->sync();
    if (draft->status() != QSettings::NoError)
        return failureWith(notSaved(draft->fileName()));
    return {};
}
#else
// The change is made on a second name of the file (a hard link), which Qt
// replaces by a new file when it saves, leaving the file itself as it was. The
// new file is read back, since Qt's save can report success though a full disk
// cut it short, and only then renamed over the file. Qt's own memory of the
// file never holds the change, so an unsaved one is never saved later.
SettingsChange::SettingsChange(const QString &group) : path(openStore()->fileName())
{
    // A settings file kept elsewhere through a link is changed where it is.
    if (const QString target = QFileInfo(path).canonicalFilePath(); !target.isEmpty())
        path = target;
    draftPath = nameBeside(path, "new");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Qt's own lock for the file: one change at a time, in every program.
    lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    locked = lock->tryLock(5000);
    std::error_code error;
    std::filesystem::create_hard_link(fileSystemPath(path), fileSystemPath(draftPath), error);
    // Without a second name the draft would start empty and lose the rest.
    drafted = !error || error == std::errc::no_such_file_or_directory;
    draft = std::make_unique<QSettings>(draftPath, QSettings::IniFormat);
    draft->beginGroup(group);
}

SettingsChange::~SettingsChange()
{
    std::error_code ignored;
    std::filesystem::remove(fileSystemPath(draftPath), ignored);
}

Result<> SettingsChange::save()
{
    if (draft->status() == QSettings::FormatError)
        return failureWith(QStringLiteral("The settings file %1 is damaged").arg(QDir::toNativeSeparators(path)));
    if (!locked || !drafted)
        return failureWith(notSaved(path));
    draft->sync();
    const QString group = draft->group();
    draft->endGroup();
    const bool whole = draft->status() == QSettings::NoError && valuesOnDisk(draftPath) == everyValue(*draft);
    draft->beginGroup(group);
    std::error_code error;
    // No draft: there was no file, and there is nothing to write.
    if (whole && QFileInfo::exists(draftPath))
        std::filesystem::rename(fileSystemPath(draftPath), fileSystemPath(path), error);
    if (!whole || error)
        return failureWith(notSaved(path));
    return {};
}
#endif

}  // namespace wardix::catalogue

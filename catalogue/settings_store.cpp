#include "catalogue/settings_store.h"

#include "catalogue/server_settings.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace wardix::catalogue {

namespace {

Result<> statusOf(const QSettings &store)
{
    switch (store.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return failureWith(QStringLiteral("Cannot write the settings file %1").arg(store.fileName()));
    case QSettings::FormatError:
        return failureWith(QStringLiteral("The settings file %1 is damaged").arg(store.fileName()));
    }
    return failureWith(QString());
}

#ifndef Q_OS_WIN
std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A name beside the settings file that no other write uses.
QString nameBeside(const QString &path, const char *kind)
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1.%2-%3-%4")
        .arg(path, QLatin1String(kind))
        .arg(QCoreApplication::applicationPid())
        .arg(counter++);
}

// The settings file as it was before a write, kept under a second name (a
// hard link: it needs no room on the disk), so that it can be put back.
class KeptFile {
public:
    explicit KeptFile(const QString &path) : path(path), kept(nameBeside(path, "old"))
    {
        std::error_code error;
        std::filesystem::create_hard_link(fileSystemPath(path), fileSystemPath(kept), error);
        state = !error ? Kept : error == std::errc::no_such_file_or_directory ? Missing : NotKept;
    }
    ~KeptFile()
    {
        std::error_code ignored;
        std::filesystem::remove(fileSystemPath(kept), ignored);
    }
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;

    void putBack() const
    {
        std::error_code ignored;
        if (state == Kept)
            std::filesystem::rename(fileSystemPath(kept), fileSystemPath(path), ignored);
        else if (state == Missing)  // as before the first write
            std::filesystem::remove(fileSystemPath(path), ignored);
    }

private:
    QString path;
    QString kept;
    enum { Kept, Missing, NotKept } state;
};

QMap<QString, QString> everyValue(QSettings &settings)
{
    QMap<QString, QString> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

// Qt's save of the file can report success though a full disk cut it short.
// The file is read back under a name of its own, which Qt has not seen yet,
// so that it is parsed from the disk and not taken from what Qt holds.
bool holdsWhatWasWritten(const QString &path)
{
    QSettings written(path, QSettings::IniFormat);
    const QString probe = nameBeside(path, "check");
    std::error_code error;
    std::filesystem::create_hard_link(fileSystemPath(path), fileSystemPath(probe), error);
    if (error)
        return false;
    QMap<QString, QString> onDisk;
    {
        QSettings reread(probe, QSettings::IniFormat);
        onDisk = everyValue(reread);
    }
    std::filesystem::remove(fileSystemPath(probe), error);
    return onDisk == everyValue(written);
}
#endif

}  // namespace

std::unique_ptr<QSettings> openSettingsStore(const QString &group)
{
    const QString name = QString::fromLatin1(ServerSettings::Application);
#ifdef Q_OS_WIN
    // Where the Visual Basic runtime's SaveSetting keeps a program's settings,
    // so servers set up by hand there are found.
    auto store = std::make_unique<QSettings>(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\") + name,
        QSettings::NativeFormat);
#else
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
#endif
    store->beginGroup(group);
    return store;
}

Result<> finishWriting(QSettings &store)
{
#ifdef Q_OS_WIN
    // The registry changes each value whole.
    store.sync();
    return statusOf(store);
#else
    const QString path = store.fileName();
    const KeptFile old(path);
    store.sync();
    Result<> written = statusOf(store);
    if (written.ok() && !holdsWhatWasWritten(path))
        written = failureWith(QStringLiteral("Cannot write the settings file %1: it could not be written whole "
                                             "(is the disk full?); it was left as it was")
                                  .arg(QDir::toNativeSeparators(path)));
    if (!written.ok()) {
        old.putBack();
        // Reads what is on the disk again, not what failed to get there.
        store.sync();
    }
    return written;
#endif
}

}  // namespace wardix::catalogue

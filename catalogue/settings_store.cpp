#include "catalogue/settings_store.h"

#include "catalogue/server_settings.h"

namespace wardix::catalogue {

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
    store.sync();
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

}  // namespace wardix::catalogue

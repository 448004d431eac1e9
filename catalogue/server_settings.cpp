#include "catalogue/server_settings.h"

#include <QSettings>

#include <memory>

namespace wardix::catalogue {

namespace {

std::unique_ptr<QSettings> openStore()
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
    store->beginGroup(QString::fromLatin1(ServerSettings::Section));
    return store;
}

Result<> finish(QSettings &store)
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

}  // namespace

QString ServerSettings::defaultProgram()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\");
#else
    return QStringLiteral("/");
#endif
}

QString ServerSettings::key(const QString &id, const char *suffix)
{
    QString escaped;
    escaped.reserve(id.size());
    for (const QChar c : id) {
        if (c == u'%')
            escaped += QStringLiteral("%25");
        else if (c == u'/')
            escaped += QStringLiteral("%2F");
        else if (c == u'\\')
            escaped += QStringLiteral("%5C");
        else
            escaped += c;
    }
    return escaped + QLatin1String(suffix);
}

QString ServerSettings::read(const QString &id, const char *suffix, const QString &fallback) const
{
    return openStore()->value(key(id, suffix), fallback).toString();
}

Result<> ServerSettings::saveProgramAndCommandLine(const QString &id, const QString &program, const QString &commandLine) const
{
    auto store = openStore();
    store->setValue(key(id, ProgramSuffix), program);
    store->setValue(key(id, CommandLineSuffix), commandLine);
    return finish(*store);
}

Result<> ServerSettings::saveDelayAndServerType(const QString &id, const QString &delay, const QString &serverType) const
{
    auto store = openStore();
    store->setValue(key(id, DelaySuffix), delay);
    store->setValue(key(id, ServerTypeSuffix), serverType);
    return finish(*store);
}

Result<> ServerSettings::deleteProgramAndCommandLine(const QString &id) const
{
    auto store = openStore();
    store->remove(key(id, ProgramSuffix));
    store->remove(key(id, CommandLineSuffix));
    return finish(*store);
}

}  // namespace wardix::catalogue

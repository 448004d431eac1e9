#include "app/application.h"

#include "catalogue/id_bytes.h"
#include "platform/program_session.h"

#include "wardix_version.h"

#include <QCoreApplication>

namespace wardix::app {

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Wardix"));
    // The organisation goes by its domain only: an organisation name would put a
    // second level into the per-user data folder (~/.local/share/Wardix/Wardix).
    // The settings store names itself, so none of this moves it.
    QCoreApplication::setOrganizationDomain(QStringLiteral("wardix.github.io"));
    QCoreApplication::setApplicationVersion(QLatin1String(wardix::Version));
}

QStringList programArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (const std::string &argument : platform::programArguments(argc, argv))
        arguments << catalogue::fromPlatformText(argument);
    return arguments;
}

}  // namespace wardix::app

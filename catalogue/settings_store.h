#pragma once

#include "catalogue/result_text.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace wardix::catalogue {

// The per-user settings store of Wardix, opened on one group of it.
std::unique_ptr<QSettings> openSettingsStore(const QString &group);
// Writes what was set to the store; fails with the reason when it cannot.
Result<> finishWriting(QSettings &store);

}  // namespace wardix::catalogue

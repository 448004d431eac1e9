#pragma once

#include "catalogue/result_text.h"

#include <QLockFile>
#include <QSettings>
#include <QString>

#include <memory>

namespace wardix::catalogue {

// The per-user settings store of Wardix, opened on one group of it, to read.
std::unique_ptr<QSettings> openSettingsStore(const QString &group);

// One change of the settings store: values set on store() are saved by
// save(), whole or not at all. A change that is not saved is forgotten; it is
// never written later with another one.
class SettingsChange {
public:
    explicit SettingsChange(const QString &group);
    ~SettingsChange();
    SettingsChange(const SettingsChange &) = delete;
    SettingsChange &operator=(const SettingsChange &) = delete;

    QSettings &store() { return *draft; }
    // Fails with the reason when the store keeps what it held.
    Result<> save();

private:
    QString path;       // the store's file (Windows: its registry key)
    QString draftPath;  // where the change is written first
    std::unique_ptr<QLockFile> lock;
    bool locked = false;
    bool drafted = true;
    std::unique_ptr<QSettings> draft;
};

}  // namespace wardix::catalogue

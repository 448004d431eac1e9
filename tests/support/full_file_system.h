#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace wardix::test {

// A small file system of its own (tmpfs) mounted on a folder, that a test
// fills to the last byte. Mounting needs root: skip the test when why() says
// it could not be mounted.
class FullFileSystem {
public:
    static constexpr int PageBytes = 4096;  // what tmpfs hands out at a time

    explicit FullFileSystem(const QString &folder) : folder(folder)
    {
        if (::geteuid() != 0) {
            reason = "mounting a small file system needs root";
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            reason = std::string("cannot mount a small file system: ") + std::strerror(errno);
    }
    ~FullFileSystem()
    {
        if (reason.empty())
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    // Empty when mounted; else why not.
    const std::string &why() const { return reason; }

    // Writes a filler until not one more byte fits.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const QByteArray page(PageBytes, 'f');
        while (::write(fd, page.constData(), page.size()) > 0) {
        }
        while (::write(fd, page.constData(), 1) > 0) {
        }
        ::close(fd);
    }
    // Frees the filler's last page again, so that one more page fits.
    void freeOnePage()
    {
        const QByteArray path = QFile::encodeName(fillerPath());
        const off_t size = QFile(fillerPath()).size();
        static_cast<void>(::truncate(path.constData(), size - size % PageBytes - PageBytes));
    }
    void empty() { QFile::remove(fillerPath()); }

    // Every file below the folder but the filler, with its bytes.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> all;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == fillerPath() || it.fileInfo().isSymLink())
                continue;
            QFile file(path);
            all.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return all;
    }

private:
    QString fillerPath() const { return QDir(folder).filePath(QStringLiteral("filler")); }

    QString folder;
    std::string reason;
};

}  // namespace wardix::test

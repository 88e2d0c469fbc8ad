#include "log/ZipWriter.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "Version made by": Unix, so that unpacking restores the permissions kept in the external
// attributes; zip format version 3.0.
constexpr uLong kMadeByUnix = (3u << 8) | 30u;
// General-purpose flag: the entry's name is UTF-8.
constexpr uLong kUtf8Names = 1u << 11;
constexpr size_t kChunk = 64 * 1024;

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

class ZipHandle
{
public:
    explicit ZipHandle(zipFile zip)
        : m_zip(zip)
    {}
    ~ZipHandle()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    ZipHandle(const ZipHandle &) = delete;
    ZipHandle &operator=(const ZipHandle &) = delete;
    zipFile get() const { return m_zip; }
    // Writes the central directory; true when the archive is complete.
    bool close()
    {
        const int status = zipClose(m_zip, nullptr);
        m_zip = nullptr;
        return status == ZIP_OK;
    }

private:
    zipFile m_zip;
};

zip_fileinfo fileInfo(const struct stat &status)
{
    zip_fileinfo info{};
    // Zip times are local wall-clock times, as unpacking tools read them.
    std::tm local{};
    const std::time_t modified = status.st_mtime;
    if (::localtime_r(&modified, &local)) {
        info.tmz_date.tm_sec = uInt(local.tm_sec);
        info.tmz_date.tm_min = uInt(local.tm_min);
        info.tmz_date.tm_hour = uInt(local.tm_hour);
        info.tmz_date.tm_mday = uInt(local.tm_mday);
        info.tmz_date.tm_mon = uInt(local.tm_mon);
        info.tmz_date.tm_year = uInt(local.tm_year + 1900);
    }
    info.external_fa = uLong(status.st_mode & 0xFFFFu) << 16;
    return info;
}

// One input as one entry; false when the archive can no longer be trusted. An input that is not
// a regular file of its own, or that cannot be opened, is passed over.
bool addEntry(zipFile zip, const QString &path)
{
    const Descriptor input(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (input.get() < 0 || ::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return true;

    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    const zip_fileinfo info = fileInfo(status);
    const int zip64 = status.st_size >= 0xffffffffLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kMadeByUnix, ascii ? 0 : kUtf8Names, zip64)
        != ZIP_OK)
        return false;

    QByteArray buffer(qsizetype(kChunk), Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(input.get(), buffer.data(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (zipWriteInFileInZip(zip, buffer.constData(), unsigned(got)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

} // namespace

namespace ZipWriter {

bool createZipFileAtPath(const QString &path, const QStringList &inputs)
{
    const QString partial = path + QLatin1String(".part");
    const QByteArray nativePartial = QFile::encodeName(partial);
    // Created here owner-only, so the archive is never readable by others, not even half written.
    QFile::remove(partial);
    {
        const Descriptor created(::open(nativePartial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (created.get() < 0)
            return false;
    }
    bool ok = false;
    {
        ZipHandle zip(zipOpen64(nativePartial.constData(), APPEND_STATUS_CREATE));
        if (zip.get()) {
            ok = true;
            for (const QString &input : inputs) {
                if (!addEntry(zip.get(), input)) {
                    ok = false;
                    break;
                }
            }
            ok = zip.close() && ok;
        }
    }
    if (ok && ::rename(nativePartial.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    QFile::remove(partial);
    return false;
}

} // namespace ZipWriter

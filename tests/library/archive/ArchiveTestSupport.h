#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>

namespace archive_test {

// One member of a hand-made tar archive. The path goes into the header exactly as given
// (raw bytes, UTF-8), so tests can make the odd names other tools produce.
struct TarMember
{
    enum Type { File, Directory, HardLink };

    TarMember() = default;
    TarMember(const QString& path, Type type, const QByteArray& data = {}) : path(path), type(type), data(data) {}
    // A member whose header's path is `rawPath`, whatever bytes: the names of a system
    // whose names were not UTF-8.
    static TarMember Raw(const QByteArray& rawPath, Type type, const QByteArray& data = {});
    // A hard link `path` to `target`, as the header spells it.
    static TarMember Link(const QString& path, const QByteArray& target);

    QString path;
    Type type = File;
    QByteArray data;
    QByteArray linkTarget; // a HardLink's
    QByteArray rawPath;    // when not empty, the header's path in place of `path`
};

// Writes a tar archive with libarchive directly (independent of the code under test),
// gzip-compressed unless told otherwise.
void WriteTar(const QString& file, const QList<TarMember>& members, bool gzip = true);

// Writes a gzip-compressed ustar archive of `members` followed by the regular member
// `zerosPath` of `zerosSize` zero bytes, cheaply: the compressed form of a block of zeros
// is made once and repeated, so that a member of gigabytes takes a few megabytes and a
// moment to write, and as long as any other to read.
void WriteTarWithZeros(const QString& file, const QList<TarMember>& members, const QString& zerosPath,
                       qint64 zerosSize);

// The members of an archive as libarchive reports them, in archive order.
struct ListedMember
{
    QString path;
    bool directory = false;
    QByteArray data;
};
QList<ListedMember> ReadTar(const QString& file);

// Writes `to`: the package `from`, whose members are encrypted records under the stock
// key, with every record encrypted under `key` instead — a package made with another key.
void RekeyPackage(const QString& from, const QString& to, const std::array<unsigned char, 16>& key);

bool StartsWithGzipMagic(const QString& file);
QByteArray FileBytes(const QString& file);
QByteArray RandomBytes(int size);

// Runs a program; its standard output, or a null QByteArray when it cannot be run.
QByteArray RunProgram(const QString& program, const QStringList& arguments, int* exitCode);

// A fresh folder under the test process's temporary root.
class Folder
{
public:
    Folder();
    QString Path(const QString& name) const;
    QString Root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Collects the messages of the archive's writing streams while it lives, with their
// category switched on unless `enable` is false (then only what is logged by default).
class StreamMessages
{
public:
    explicit StreamMessages(bool enable = true);
    ~StreamMessages();
    QStringList Take();
};

} // namespace archive_test

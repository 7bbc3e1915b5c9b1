#pragma once

#include "content/ContentFolder.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "tests/common/ScratchFolder.h"
#include "tests/content/MemoryFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failed expectations show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace library_test {

// A new image of family `Image` named `name` with `frames` frames of `durationMs` each
// (every LED a colour of its own, so that frames and images differ), Mosavra number `id`.
template <class Image>
std::unique_ptr<Image> MakeImage(const QString& name, quint16 id = 0, int frames = 1, int durationMs = 100)
{
    auto image = std::make_unique<Image>();
    image->SetName(name);
    image->SetMosavraID(id);
    for (int c = 1; c < 8; ++c)
        image->SetPaletteColor(c, LEDColor::FromRgb(qRgb(30 * c, 255 - 30 * c, (name.size() * 40 + c) % 256)));
    for (int f = 0; f < frames; ++f) {
        typename Image::Frame frame;
        frame.duration = durationMs;
        for (int led = 0; led < Image::kLedCount; ++led)
            frame.indices[size_t(led)] = quint8(1 + (led + f + int(id)) % 7);
        image->AddFrame(frame);
    }
    return image;
}

// Writes an image file of family `Image` at `path`; answers its key.
template <class Image>
quint32 WriteImage(const QString& path, const QString& name = QStringLiteral("image"), int frames = 1)
{
    auto image = MakeImage<Image>(name, 0, frames);
    EXPECT_TRUE(image->Save(path)) << path.toStdString();
    return image->Key();
}

QByteArray ReadBytes(const QString& path);
// A config.xml of `lines`, after the XML declaration.
inline QByteArray Config(const QStringList& lines)
{
    return (QStringList{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")} + lines).join(u'\n').toUtf8();
}
void WriteBytes(const QString& path, const QByteArray& bytes);
// The names in a directory of the disk (files and directories, sorted).
QStringList Entries(const QString& dir);
// Deletes the nodes handed to deleteLater on this thread.
void DeleteLaterNodes();

// The child of `folder` named `name`; null when none.
ContentBase* ChildNamed(ContentFolder* folder, const QString& name);
// "name@address" of every child, in child order.
QStringList Describe(ContentFolder* folder);
// "name@address/…/name@address" of every node below `root`, depth first in child order.
QStringList DescribeTree(ContentFolder* root);
// Every file and folder below `dir` (relative paths, folders ending in '/') with its bytes.
QMap<QString, QByteArray> DiskSnapshot(const QString& dir);

// Registers `dir` as the only folder of a search-path prefix while it lives, and puts
// back what was there.
class ScopedSearchPath
{
public:
    ScopedSearchPath(const QString& prefix, const QString& dir);
    ~ScopedSearchPath();
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    QString prefix_;
    QStringList saved_;
};

// Makes the folder `dir` read-only while it lives, as a person meets it. Root passes every
// permission, so a test run as root then acts as the user "nobody" (its effective user),
// with the folders from `top` down to `dir` opened to it for reading; any other user just
// loses the folder's write permission. Active() is false when neither could be arranged.
class ScopedReadOnlyFolder
{
public:
    ScopedReadOnlyFolder(const QString& top, const QString& dir);
    ~ScopedReadOnlyFolder();
    ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
    ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;

    bool Active() const { return active_; }

private:
    QString dir_;
    QList<std::pair<QString, QFile::Permissions>> opened_; // folders and their permissions before
    bool droppedRoot_ = false;
    bool active_ = false;
};

// Runs the test as the user "nobody" for its scope (root passes every permission, so a
// file's own permission would stop no one): every folder from `top` down open to all, but
// `readOnly` (when given), which no one may change. Active() is false when the test does
// not run as root.
class ScopedNobody
{
public:
    explicit ScopedNobody(const QString& top, const QString& readOnly = QString());
    ~ScopedNobody();
    ScopedNobody(const ScopedNobody&) = delete;
    ScopedNobody& operator=(const ScopedNobody&) = delete;

    bool Active() const { return active_; }

private:
    QString readOnly_;
    bool active_ = false;
};

// A fresh folder for each test.
class LibraryFolder : public ::testing::Test
{
protected:
    LibraryFolder();
    ~LibraryFolder() override { DeleteLaterNodes(); }

    QString Path(const QString& name = QString()) const { return name.isEmpty() ? dir_.path() : dir_.filePath(name); }
    // Makes the folder `name` (and its parents) and answers its path.
    QString Folder(const QString& name) const
    {
        QDir().mkpath(Path(name));
        return Path(name);
    }

private:
    testing_env::ScratchFolder dir_;
};

} // namespace library_test

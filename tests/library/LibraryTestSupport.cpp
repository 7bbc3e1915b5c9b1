/*
 * Test helpers for the library tests. They read and write files, list a directory, and snapshot a
 * directory tree's bytes. They also describe content folders as "name@address" lines and wrap
 * permission, effective-user and QDir search-path changes in scoped guards. Each guard records
 * what it changes in its constructor and puts it back in its destructor. The order matters:
 * permissions are set before root is dropped, and root is regained before permissions are
 * restored.
 */
#include "tests/library/LibraryTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace library_test {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened answers empty bytes, so a missing file reads like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_* in a void helper only returns from the helper; the failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

void DeleteLaterNodes()
{
    // Only the deferred deletes posted for this thread run; other posted events stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ContentBase* ChildNamed(ContentFolder* folder, const QString& name)
{
    for (int i = 0; i < folder->ChildCount(); ++i) {
        if (folder->Child(i)->GetName() == name)
            return folder->Child(i);
    }
    return nullptr;
}

QStringList Describe(ContentFolder* folder)
{
    QStringList lines;
    for (int i = 0; i < folder->ChildCount(); ++i)
        lines.append(QStringLiteral("%1@%2").arg(folder->Child(i)->GetName()).arg(folder->Child(i)->GetAddress()));
    return lines;
}

namespace {

void DescribeBelow(ContentFolder* folder, const QString& path, QStringList& lines)
{
    for (int i = 0; i < folder->ChildCount(); ++i) {
        ContentBase* child = folder->Child(i);
        // Each line carries its parent's line as a prefix: child "i000" at 1 below "F00@41" gives
        // "F00@41/i000@1".
        const QString line = path + QStringLiteral("%1@%2").arg(child->GetName()).arg(child->GetAddress());
        lines.append(line);
        if (auto* sub = qobject_cast<ContentFolder*>(child))
            DescribeBelow(sub, line + QLatin1Char('/'), lines);
    }
}

} // namespace

QStringList DescribeTree(ContentFolder* root)
{
    QStringList lines;
    DescribeBelow(root, QString(), lines);
    return lines;
}

QMap<QString, QByteArray> DiskSnapshot(const QString& dir)
{
    QMap<QString, QByteArray> snapshot;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders are keyed with a trailing '/' and empty bytes, so an empty folder still shows
        // and never equals an empty file.
        const QString relative = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isDir())
            snapshot.insert(relative + QLatin1Char('/'), QByteArray());
        else
            snapshot.insert(relative, ReadBytes(path));
    }
    return snapshot;
}

LibraryFolder::LibraryFolder() = default;

ScopedReadOnlyFolder::ScopedReadOnlyFolder(const QString& top, const QString& dir) : dir_(QDir(dir).absolutePath())
{
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString topPath = QDir(top).absolutePath();
    // The walk climbs from dir_ to top, parent by parent, saving each folder's old permissions
    // before opening it. startsWith ends the walk if it climbs above top.
    for (QString folder = dir_; folder.startsWith(topPath); folder = QFileInfo(folder).path()) {
        opened_.append({folder, QFile::permissions(folder)});
        QFile::setPermissions(folder, readable);
        if (folder == topPath)
            break;
    }
    // Only dir_ loses owner write; its ancestors keep execute for all, so "nobody" can still reach
    // it.
    QFile::setPermissions(dir_, readable & ~QFile::WriteOwner);
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        // Active only when the switch to nobody worked, since root would pass the missing write
        // permission anyway.
        droppedRoot_ = nobody && seteuid(nobody->pw_uid) == 0;
        active_ = droppedRoot_;
    } else {
        active_ = true;
    }
}

ScopedReadOnlyFolder::~ScopedReadOnlyFolder()
{
    // Root comes back first, because as nobody the permissions of the test's own folders could not
    // be reset.
    if (droppedRoot_ && seteuid(0) != 0)
        ADD_FAILURE() << "the test process could not become root again";
    for (const auto& [folder, permissions] : opened_)
        QFile::setPermissions(folder, permissions);
}

ScopedNobody::ScopedNobody(const QString& top, const QString& readOnly) : readOnly_(readOnly)
{
    const passwd* nobody = getpwnam("nobody");
    // Without root, or without a "nobody" user, nothing changes and Active() stays false.
    if (geteuid() != 0 || !nobody)
        return;
    QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList folders{top};
    while (it.hasNext())
        folders.append(it.next());
    // With 0777, nobody may create and delete in every folder below top; the read-only folder then
    // narrows to 0555.
    for (const QString& folder : folders)
        ::chmod(QFile::encodeName(folder).constData(), 0777);
    if (!readOnly_.isEmpty())
        ::chmod(QFile::encodeName(readOnly_).constData(), 0555);
    active_ = seteuid(nobody->pw_uid) == 0;
}

ScopedNobody::~ScopedNobody()
{
    if (active_ && seteuid(0) != 0)
        ADD_FAILURE() << "the test process could not become root again";
    if (!readOnly_.isEmpty())
        ::chmod(QFile::encodeName(readOnly_).constData(), 0755);
}

ScopedSearchPath::ScopedSearchPath(const QString& prefix, const QString& dir)
    : prefix_(prefix), saved_(QDir::searchPaths(prefix))
{
    // The prefix's paths are replaced, not extended, so lookups with it find only dir while the
    // guard lives.
    QDir::setSearchPaths(prefix, {dir});
}

ScopedSearchPath::~ScopedSearchPath()
{
    QDir::setSearchPaths(prefix_, saved_);
}

} // namespace library_test

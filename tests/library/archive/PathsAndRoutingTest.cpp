// How names are split, matched and routed to the archive engines.

#include "library/archive/ArchivePaths.h"
#include "library/archive/CustomFileSystemEngineHandler.h"
#include "library/archive/FileLayer.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

using Handler = CustomFileSystemEngineHandler;
using Kind = ArchiveEngine::Kind;

namespace {

// Checks how archive names are split at a package extension, matched against wildcards and reduced
// to direct children, and how the file layer lists, names, reads and resolves paths. Where Qt
// already has an answer, such as QDir listings, search-path resolution and reading a file's first
// bytes, the tests compare the file layer with it. The Routing fixture builds names under a test
// folder and asks Handler::create which engine kind it makes, while scoped enablers and suspenders
// change the mode for as long as they live. Several tests register a QDir search-path prefix and
// clear it again at the end, because that registry is global to the process.
struct SplitCase
{
    const char* name;
    // Whether SplitPackagePath returns a value; rows with false leave the other fields empty and
    // never compare them.
    bool package;
    const char* extension;
    // archivePath keeps a "decode#" prefix and archiveFile drops it: for
    // "decode#/s/b.qelpkg/f/a.bvi" they are "decode#/s/b.qelpkg" and "/s/b.qelpkg".
    const char* archivePath;
    const char* archiveFile;
    // Normalised member path: "//f/./a.bvi" becomes "f/a.bvi", and it is empty when the name ends
    // at the archive itself, with or without a trailing slash.
    const char* innerPath;
};

TEST(ArchivePaths, SplitsNamesAtThePackageExtension)
{
    // The extension is found case-insensitively and reported in lower case ("Pack.QELPKG" gives
    // ".qelpkg"), while both archive paths keep the spelling they were given.
    const SplitCase cases[] = {
        {"C:/X/Pack.QELPKG/a", true, ".qelpkg", "C:/X/Pack.QELPKG", "C:/X/Pack.QELPKG", "a"},
        {"/lib/p.qelpkg", true, ".qelpkg", "/lib/p.qelpkg", "/lib/p.qelpkg", ""},
        {"/lib/p.qelpkg/", true, ".qelpkg", "/lib/p.qelpkg", "/lib/p.qelpkg", ""},
        {"/lib/p.qelpkg//f/./a.bvi", true, ".qelpkg", "/lib/p.qelpkg", "/lib/p.qelpkg", "f/a.bvi"},
        {"c:/x/a.qrvpkg/b", true, ".qrvpkg", "c:/x/a.qrvpkg", "c:/x/a.qrvpkg", "b"},
        {"decode#/s/b.qelpkg/f/a.bvi", true, ".qelpkg", "decode#/s/b.qelpkg", "/s/b.qelpkg", "f/a.bvi"},
        {"/m/c.CindralCollage/f", true, ".cindralcollage", "/m/c.CindralCollage", "/m/c.CindralCollage", "f"},
        // Both extensions: the content-package row is tested first.
        {"/x/a.qrvpkg/b.qelpkg/c", true, ".qelpkg", "/x/a.qrvpkg/b.qelpkg", "/x/a.qrvpkg/b.qelpkg", "c"},
        // The extension must end a path component.
        {"/x/a.qelpkgs/b", false, "", "", "", ""},
        {"/x/plain/file.txt", false, "", "", "", ""},
        // A member path may not climb out of its archive.
        {"/x/p.qelpkg/../y", false, "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = ArchivePaths::SplitPackagePath(QString::fromUtf8(c.name));
        // ASSERT, not EXPECT, so a row that wrongly yields no parts ends the test here instead of
        // dereferencing an empty optional below.
        ASSERT_EQ(parts.has_value(), c.package);
        if (!parts)
            continue;
        EXPECT_EQ(parts->extension, QString::fromUtf8(c.extension));
        EXPECT_EQ(parts->archivePath, QString::fromUtf8(c.archivePath));
        EXPECT_EQ(parts->archiveFile, QString::fromUtf8(c.archiveFile));
        EXPECT_EQ(parts->innerPath, QString::fromUtf8(c.innerPath));
    }
}

TEST(ArchivePaths, WildcardsMatchLikeFnmatchWithoutPathnameIgnoringCase)
{
    // The rows pin down these rules: '*' spans '/', case never matters, the pattern must cover the
    // whole member path, a set may be negated with '!' or '^' and may start with ']', a backslash
    // makes the next character literal, and '(' ')' '+' are plain characters.
    const struct
    {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"*.bvi", "f/a.bvi", true}, // '*' crosses '/'
        {"*.BVI", "f/a.bvi", true},
        {"*.bvi", "f/a.cdli", false},
        {"f*", "f/a.bvi", true},
        {"a.bvi", "f/a.bvi", false}, // the whole member path must match
        {"?.bvi", "a.bvi", true},
        {"?.bvi", "ab.bvi", false},
        {"[ab].bvi", "B.bvi", true},
        {"[!a].bvi", "a.bvi", false},
        {"[^a].bvi", "c.bvi", true},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[]]x", "]x", true},
        {"\\*.bvi", "*.bvi", true},
        {"\\*.bvi", "a.bvi", false},
        {"[x", "[x", true}, // an unclosed set is a plain '['
        {"a.b(c)+", "A.B(C)+", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(ArchivePaths::MatchesWildcard(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)),
                  c.matches);
    }
}

// A folder of the disk is listed by the layer without QDir's iterator: for every filter the
// program lists with, it gives what QDir gives, over a folder with every kind of entry.
TEST(FileLayerPaths, ADiskFolderListsAsQDirListsIt)
{
    archive_test::Folder folder;
    const QString dir = folder.Path(QStringLiteral("listed"));
    QDir().mkpath(dir + QStringLiteral("/Sub"));
    QDir().mkpath(dir + QStringLiteral("/.hidden dir"));
    // b.bvi is a folder, so a name filter that matches it is also tried against a directory.
    QDir().mkpath(dir + QStringLiteral("/b.bvi"));
    // The names cover case variants of one extension, a double extension, a hidden dotted file, a
    // non-ASCII name, "10" and "9" (whose text order differs from their numeric order), no
    // extension and a space.
    for (const char* name : {"a.bvi", "A.BVI", "c.CdLi", "z.cdli", "x.bvi.txt", ".dot.bvi", "Łuk.bvi", "10.bvi",
                             "9.bvi", "noext", "sp ace.cdli"}) {
        QFile file(dir + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Symlinks to a file, to a folder and to nothing, plus a FIFO, give the NoSymLinks and Hidden
    // rows entries that are not plain files or folders; mkfifo needs a POSIX system.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/a.bvi"), dir + QStringLiteral("/link to file.bvi")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/Sub"), dir + QStringLiteral("/link to dir")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/gone"), dir + QStringLiteral("/dangling.bvi")));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe.bvi")).constData(), 0600), 0);

    const QStringList images{QStringLiteral("*.bvi"), QStringLiteral("*.cdli")};
    // The expected lists come from QDir itself, so the rows carry no hand-written answers; the
    // last row mixes an upper-case pattern with Hidden and Reversed.
    const struct
    {
        QStringList nameFilters;
        QDir::Filters filters;
        QDir::SortFlags sort;
    } cases[] = {
        {images, QDir::Files, QDir::Name},
        {{}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name},
        {images, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name},
        {{}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort},
        {{}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort},
        {{}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase},
        {{QStringLiteral("*.BVI")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::Reversed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.nameFilters.join(u' ')).arg(int(c.filters)).arg(int(c.sort)).toStdString());
        QStringList expected = QDir(dir).entryList(c.nameFilters, c.filters, c.sort);
        QStringList listed = FileLayer::EntryList(dir, c.nameFilters, c.filters, c.sort);
        // With NoSort neither side promises an order, so both are sorted before the comparison;
        // every other row checks the order as well.
        if (c.sort == QDir::NoSort) {
            expected.sort();
            listed.sort();
        }
        EXPECT_EQ(listed, expected);
    }
}

TEST(ArchivePaths, DirectChildren)
{
    // DirectChildName gives a name only when path lies exactly one level below parent, and empty
    // otherwise: with parent "" (the archive root), "/f" and "f/" give "f" but "f/a.bvi" gives
    // nothing, and a path equal to its parent has no child.
    const struct
    {
        const char* path;
        const char* parent;
        Qt::CaseSensitivity cs;
        const char* child;
    } cases[] = {
        {"/f", "", Qt::CaseSensitive, "f"},
        {"f/", "", Qt::CaseSensitive, "f"},
        {"f", "", Qt::CaseSensitive, "f"},
        {"f/a.bvi", "f", Qt::CaseSensitive, "a.bvi"},
        {"F/a.bvi", "f", Qt::CaseSensitive, ""},
        {"F/a.bvi", "f", Qt::CaseInsensitive, "a.bvi"},
        {"f/a.bvi", "", Qt::CaseSensitive, ""},
        {"f", "f", Qt::CaseSensitive, ""},
        {"g/a.bvi", "f", Qt::CaseInsensitive, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " below " + c.parent);
        EXPECT_EQ(ArchivePaths::DirectChildName(QString::fromUtf8(c.path), QString::fromUtf8(c.parent), c.cs),
                  QString::fromUtf8(c.child));
    }
}

TEST(FileLayerPaths, BaseAndFileNames)
{
    // BaseName cuts at the first dot of the last component, so "a.b.bvi" gives "a".
    EXPECT_EQ(FileLayer::BaseName(QStringLiteral("C:/Lib/p.qelpkg/f/a.b.bvi")), QStringLiteral("a"));
    EXPECT_EQ(FileLayer::BaseName(QStringLiteral("C:/Lib/p.qelpkg")), QStringLiteral("p"));
    // A "decode#" prefix does not reach the base name.
    EXPECT_EQ(FileLayer::BaseName(QStringLiteral("decode#/x/brevant_stock_content.qelpkg")),
              QStringLiteral("brevant_stock_content"));
    // A trailing slash is ignored, so the last real component is returned.
    EXPECT_EQ(FileLayer::FileName(QStringLiteral("/lib/p.qelpkg/f/")), QStringLiteral("f"));
    // The joined path is normalised, "f/../g" collapsing to "g", and the "decode#" prefix
    // survives.
    EXPECT_EQ(FileLayer::FilePath(QStringLiteral("decode#/s/p.qelpkg"), QStringLiteral("f/../g/a.bvi")),
              QStringLiteral("decode#/s/p.qelpkg/g/a.bvi"));
    // A second argument that is absolute replaces the first, as QDir::filePath does.
    EXPECT_EQ(FileLayer::FilePath(QStringLiteral("/a"), QStringLiteral("/b/c")), QStringLiteral("/b/c"));
}

// Names from outside (fixtures, config.xml, archives, the user) reach paths only through
// the file layer's one door, which keeps them inside their folder.
TEST(FileLayerPaths, NamesThatWouldLeaveTheirFolderAreRefused)
{
    archive_test::Folder folder;
    // The prefix is registered so that "NameTestRoot:x" would resolve into the test folder if it
    // were accepted; it must be refused even though the prefix exists.
    QDir::setSearchPaths(QStringLiteral("NameTestRoot"), {folder.Root()});
    const QString library = folder.Path(QStringLiteral("lib"));
    ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/pkg")));
    // Empty and dot-only names, separators of either kind, an absolute path, an embedded NUL (the
    // explicit length 3 keeps the byte after "a") and a search-path prefix.
    const QStringList refused = {
        QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../../etc/x"), QStringLiteral("a/b"),
        QStringLiteral("a\\b"), QStringLiteral("/etc/x"), QString::fromUtf8("a\0b", 3), QStringLiteral("NameTestRoot:x"),
    };
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        const ArchiveResult check = FileLayer::CheckName(name);
        EXPECT_FALSE(check.Ok());
        EXPECT_TRUE(check.Message().contains(QStringLiteral("cannot be used as a file or folder name"))) << check.Message().toStdString();
        QString error;
        // ChildPath refuses with an empty path and reports through the out-parameter the same
        // message CheckName gives.
        EXPECT_EQ(FileLayer::ChildPath(library + QStringLiteral("/pkg"), name, &error), QString());
        EXPECT_EQ(error, check.Message());

        const FileLayer::Dir dir(library + QStringLiteral("/pkg"));
        EXPECT_EQ(dir.filePath(name), QString());
        EXPECT_FALSE(dir.mkdir(name));
        EXPECT_FALSE(dir.exists(name));
        EXPECT_FALSE(dir.remove(name));
        // The File is built on the empty path that filePath returned, so opening it for writing
        // must fail.
        FileLayer::File file(dir.filePath(name));
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        // QDir("") means the current directory, so a Dir over the empty path must not fall back to
        // it.
        const FileLayer::Dir beyond(dir.filePath(name));
        EXPECT_FALSE(beyond.exists()) << "a refused name is no folder, not the current one";
        EXPECT_TRUE(beyond.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // Inside a package the same.
        EXPECT_EQ(FileLayer::Dir(library + QStringLiteral("/p.qelpkg")).filePath(name), QString());
    }
    // Only "lib" exists at the root, so no refused name, not even "../../etc/x", created anything
    // outside.
    EXPECT_EQ(QDir(folder.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"lib"})
        << "nothing was made outside the folder";

    // Dots that do not form the whole name ("..a", "x..") and a colon after a word that is no
    // registered prefix are accepted and joined unchanged.
    for (const QString& name : {QStringLiteral("Stage left"), QStringLiteral("a.bvi"), QStringLiteral("..a"),
                                QStringLiteral("x.."), QStringLiteral("Stage: left")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(FileLayer::CheckName(name).Ok());
        EXPECT_EQ(FileLayer::Dir(library).filePath(name), library + QLatin1Char('/') + name);
    }
    FileLayer::Dir dir(library);
    EXPECT_TRUE(dir.cd(QStringLiteral("pkg")));
    // The failed cd leaves the Dir in pkg, which is why the single ".." that follows lands back on
    // library.
    EXPECT_FALSE(dir.cd(QStringLiteral("../..")));
    EXPECT_TRUE(dir.cd(QStringLiteral("..")));
    EXPECT_EQ(dir.path(), library);
    // Clears the prefix so later tests do not resolve through it.
    QDir::setSearchPaths(QStringLiteral("NameTestRoot"), {});
}

// ---------------------------------------------------------------------------------------

std::optional<Kind> Route(const QString& name)
{
    // Reduces the handler's answer to the kind of engine it makes, or nullopt when create gives
    // none, so routing can be compared with EXPECT_EQ.
    const auto engine = Handler::create(name);
    return engine ? std::optional<Kind>(engine->EngineKind()) : std::nullopt;
}

class Routing : public testing::Test
{
protected:
    archive_test::Folder folder;
    // Resolves a relative name inside the fixture's folder.
    QString Path(const char* name) const { return folder.Path(QString::fromUtf8(name)); }
};

TEST_F(Routing, ReaderModeChoosesReadersByName)
{
    // The extension is matched regardless of case.
    EXPECT_EQ(Route(QStringLiteral("/x/Pack.QELPKG/a")), Kind::Reader);
    EXPECT_EQ(Route(QStringLiteral("decode#/x/pack.qelpkg/a")), Kind::EncryptedReader);
    // Only content packages are decoded.
    EXPECT_EQ(Route(QStringLiteral("decode#/x/c.brevantcollage/a")), Kind::Reader);
    EXPECT_EQ(Route(QStringLiteral("/x/a.qrvpkg/b")), Kind::Reader);
    // A name without a package component gets no engine.
    EXPECT_EQ(Route(QStringLiteral("/x/a/b.bvi")), std::nullopt);
}

TEST_F(Routing, WriterModeCoversOnlyTheDestinationArchive)
{
    const QString destination = Path("out.qelpkg");
    const QString collage = Path("out.brevantcollage");
    const QString firmware = Path("fw.qrvpkg");
    // Each enabler names a single destination; writer mode is on while either lives.
    Handler::ArchiveWriterEnabler writing(destination);
    Handler::ArchiveWriterEnabler writingCollage(collage);
    EXPECT_TRUE(Handler::ArchiveWriterMode());
    EXPECT_EQ(Route(destination + QStringLiteral("/f/a.bvi")), Kind::Writer);
    // The "decode#" prefix on a destination still yields the plain Writer; the encoding comes from
    // the enabler, as the EncryptedRecords test shows.
    EXPECT_EQ(Route(QStringLiteral("decode#") + destination + QStringLiteral("/f/a.bvi")), Kind::Writer);
    EXPECT_EQ(Route(collage + QStringLiteral("/f")), Kind::Writer);
    // Every other package is still read, the firmware packages always.
    EXPECT_EQ(Route(Path("other.qelpkg/f/a.bvi")), Kind::Reader);
    EXPECT_EQ(Route(QStringLiteral("decode#") + Path("stock.qelpkg/f/a.bvi")), Kind::EncryptedReader);
    // Naming a firmware package as destination still leaves it routed to the Reader, and
    // committing that enabler fails.
    Handler::ArchiveWriterEnabler firmwareWriting(firmware);
    EXPECT_EQ(Route(firmware + QStringLiteral("/b.bin")), Kind::Reader);
    EXPECT_FALSE(firmwareWriting.Commit().Ok());
    writing.Discard();
    writingCollage.Discard();
}

TEST_F(Routing, DestinationsMatchWhateverSpellingOfTheirPath)
{
    QDir::setSearchPaths(QStringLiteral("RoutingRoot"), {folder.Root()});
    Handler::ArchiveWriterEnabler writing(QStringLiteral("RoutingRoot:out.qelpkg"));
    EXPECT_EQ(Route(Path("out.qelpkg/a")), Kind::Writer);
    // The destination was given through a search-path prefix, yet its absolute spelling and one
    // with "sub/.." both match it.
    EXPECT_EQ(Route(Path("sub/../out.qelpkg/a")), Kind::Writer);
    EXPECT_TRUE(Handler::IsWriterDestination(QStringLiteral("decode#") + Path("out.qelpkg")));
    writing.Discard();
    QDir::setSearchPaths(QStringLiteral("RoutingRoot"), {});
}

TEST_F(Routing, EncryptedDestinationsGetTheRecordWriter)
{
    const QString destination = Path("stock.qelpkg");
    // With EncryptedRecords the destination gets the EncryptedWriter even without a "decode#"
    // prefix.
    Handler::ArchiveWriterEnabler writing(destination, Handler::MemberEncoding::EncryptedRecords);
    EXPECT_EQ(Route(destination + QStringLiteral("/f/a.bvi")), Kind::EncryptedWriter);
    writing.Discard();
}

TEST_F(Routing, NestedEnablersRestoreThePreviousMode)
{
    const QString archive = Path("nested.qelpkg");
    const QString destination = archive + QStringLiteral("/a");
    ASSERT_FALSE(Handler::ArchiveWriterMode());
    {
        // A reader enabler alone does not switch writer mode on.
        Handler::ArchiveReaderEnabler reading(archive);
        EXPECT_FALSE(Handler::ArchiveWriterMode());
        {
            Handler::ArchiveWriterEnabler writing(archive);
            EXPECT_TRUE(Handler::ArchiveWriterMode());
            EXPECT_EQ(Route(destination), Kind::Writer);
            {
                // The innermost enabler decides: a reader over the archive being written turns
                // writer mode off and routes it to the Reader until it ends.
                Handler::ArchiveReaderEnabler innerReading(archive);
                EXPECT_FALSE(Handler::ArchiveWriterMode());
                EXPECT_EQ(Route(destination), Kind::Reader);
            }
            EXPECT_TRUE(Handler::ArchiveWriterMode());
            writing.Discard();
        }
        EXPECT_FALSE(Handler::ArchiveWriterMode());
    }
    EXPECT_FALSE(Handler::ArchiveWriterMode());
}

// Enablers are counted per archive: whatever order they end in, each takes away only its
// own say, and an import of one package leaves the export of another alone.
TEST_F(Routing, EnablersEndingInAnyOrderRestoreExactlyTheStateBefore)
{
    const QString exported = Path("export.qelpkg");
    const QString imported = Path("import.qelpkg");
    const QString member = QStringLiteral("/f/a.bvi");
    // Held in unique_ptr so each enabler can be ended at a chosen point, independent of scope
    // order.
    auto writing = std::make_unique<Handler::ArchiveWriterEnabler>(exported);
    auto reading = std::make_unique<Handler::ArchiveReaderEnabler>(imported);
    EXPECT_EQ(Route(exported + member), Kind::Writer) << "an import elsewhere leaves the export alone";
    EXPECT_EQ(Route(imported + member), Kind::Reader);
    auto readingTheExport = std::make_unique<Handler::ArchiveReaderEnabler>(exported);
    EXPECT_EQ(Route(exported + member), Kind::Reader) << "an import of the package being written reads it";

    // The export ends first, then the imports, the older one first.
    writing->Discard();
    writing.reset();
    // The reader enabler on the export outlives the writer, so the package is now read.
    EXPECT_EQ(Route(exported + member), Kind::Reader);
    reading.reset();
    readingTheExport.reset();
    EXPECT_FALSE(Handler::ArchiveWriterMode());
    EXPECT_EQ(Route(exported + member), Kind::Reader) << "no package stays in writer mode";

    // Two exports of one package, ended in the order they began: writing until the last.
    auto first = std::make_unique<Handler::ArchiveWriterEnabler>(exported);
    auto second = std::make_unique<Handler::ArchiveWriterEnabler>(exported);
    first->Discard();
    first.reset();
    // Two writers on one package are counted: ending the first leaves the second still writing.
    EXPECT_EQ(Route(exported + member), Kind::Writer);
    second->Discard();
    second.reset();
    EXPECT_EQ(Route(exported + member), Kind::Reader);
}

TEST_F(Routing, SuspendersTurnRoutingOffAndNest)
{
    {
        // Each Suspender turns routing off for its scope, and the nesting is counted.
        Handler::Suspender outer;
        {
            Handler::Suspender inner;
            EXPECT_EQ(Route(QStringLiteral("c:/x/a.qelpkg/b.bvi")), std::nullopt);
        }
        // The outer scope still holds routing off.
        EXPECT_FALSE(Handler::ArchiveHandlerActive());
    }
    // Only after the last suspender ends does routing return.
    EXPECT_TRUE(Handler::ArchiveHandlerActive());
    EXPECT_EQ(Route(QStringLiteral("c:/x/a.qelpkg/b.bvi")), Kind::Reader);
}

TEST_F(Routing, AFolderNamedLikeAPackageIsAPlainFolder)
{
    ASSERT_TRUE(QDir().mkpath(Path("looks.qelpkg/inner")));
    // A real folder stands where the package would be, so create makes no engine and the file
    // layer lists it like any folder.
    EXPECT_EQ(Route(Path("looks.qelpkg/inner")), std::nullopt);
    EXPECT_EQ(FileLayer::EntryList(Path("looks.qelpkg"), {}, QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("inner")});
}

// One head reader over files of plain folders, members of a package, a FIFO and a path
// through a search-path prefix, in turns: each gives the first bytes of its file, as
// ReadHead does alone, a package's members from the package even right after a file of the
// folder that holds it; a FIFO and a file that is not there give none.
TEST_F(Routing, AHeadReaderReadsEachFileAsReadHeadDoes)
{
    ASSERT_TRUE(QDir().mkpath(Path("plain")));
    for (const char* name : {"plain/a.bvi", "plain/b.bvi", "c.bvi"}) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file holds its name plus "-bytes", so "plain/a.bvi" starts with "plain/a." and
        // "c.bvi" with "c.bvi-by".
        file.write(QByteArray(name) + "-bytes");
    }
    // Member a holds 8 bytes and member b 9, so an 8-byte read of b stops one byte short of its
    // end.
    archive_test::WriteTar(Path("p.qelpkg"), {{QStringLiteral("f/a.bvi"), archive_test::TarMember::File, "member a"},
                                              {QStringLiteral("b.bvi"), archive_test::TarMember::File, "member b!"}});
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("plain/pipe.bvi")).constData(), 0600), 0);
    // Lets a case reach plain/a.bvi through the "HeadTestRoot:" prefix.
    QDir::setSearchPaths(QStringLiteral("HeadTestRoot"), {folder.Root()});
    const struct {
        QString path;
        QByteArray head; // its first 8 bytes
    } cases[] = {
        {Path("plain/a.bvi"), "plain/a."},
        {Path("p.qelpkg/f/a.bvi"), "member a"},
        {Path("plain/b.bvi"), "plain/b."},
        {Path("plain/pipe.bvi"), ""},
        {Path("c.bvi"), "c.bvi-by"},
        {Path("p.qelpkg/b.bvi"), "member b"},
        {Path("plain/../c.bvi"), "c.bvi-by"},
        {QStringLiteral("HeadTestRoot:plain/a.bvi"), "plain/a."},
        {Path("plain/gone.bvi"), ""},
    };
    FileLayer::HeadReader reader;
    for (const auto& [path, head] : cases) {
        SCOPED_TRACE(path.toStdString());
        // The same reader runs through all the cases, so any state kept from one path must not
        // leak into the next; each result is compared with the one-shot ReadHead.
        EXPECT_EQ(reader.Read(path, 8), head);
        EXPECT_EQ(FileLayer::ReadHead(path, 8), head);
    }
    // Asked for more than the file holds: all of it.
    EXPECT_EQ(reader.Read(Path("p.qelpkg/b.bvi"), 64), QByteArray("member b!"));
    EXPECT_EQ(reader.Read(Path("c.bvi"), 64), QByteArray("c.bvi-bytes"));
    QDir::setSearchPaths(QStringLiteral("HeadTestRoot"), {});
}

TEST_F(Routing, SearchPathPrefixesResolveAsQtResolvesThem)
{
    archive_test::Folder second;
    QDir::setSearchPaths(QStringLiteral("VelTestRoot"), {folder.Root(), second.Root()});
    // The package exists only in the second folder, so resolution has to pass over the first.
    archive_test::WriteTar(second.Path("p.qelpkg"), {{QStringLiteral("f/a.bvi"), archive_test::TarMember::File, "x"}});

    // The first folder in which the rest exists...
    EXPECT_EQ(FileLayer::ResolveSearchPath(QStringLiteral("VelTestRoot:p.qelpkg/f/a.bvi")),
              second.Path("p.qelpkg/f/a.bvi"));
    EXPECT_EQ(FileLayer::ResolveSearchPath(QStringLiteral("decode#VelTestRoot:p.qelpkg")),
              QStringLiteral("decode#") + second.Path("p.qelpkg"));
    EXPECT_TRUE(FileLayer::IsFile(QStringLiteral("VelTestRoot:p.qelpkg/f/a.bvi")));
    // ... else the last; "." names the folder itself; unknown prefixes stay as they are.
    EXPECT_EQ(FileLayer::ResolveSearchPath(QStringLiteral("VelTestRoot:none")), second.Path("none"));
    // "." exists in the first folder, so the first folder wins.
    EXPECT_EQ(FileLayer::Dir(QStringLiteral("VelTestRoot:.")).absolutePath(), folder.Root());
    EXPECT_EQ(FileLayer::ResolveSearchPath(QStringLiteral("NoSuchRoot:x")), QStringLiteral("NoSuchRoot:x"));
    QDir::setSearchPaths(QStringLiteral("VelTestRoot"), {});
}

} // namespace

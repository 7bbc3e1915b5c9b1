// Package archives (tar and gzip-compressed tar) through the archive index and the file
// layer — every folder listed, every member read, plain or as encrypted records
// ("decode#") — and imported as the program imports a package, into an empty user library
// and into one that holds a package already (Import says what an import promises).
#include "content/operations/ContentOperation.h"
#include "content/operations/FeedbackWrapper.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LibraryProbe.h"
#include "library/PackageTransfer.h"
#include "library/archive/ArchiveIndex.h"
#include "library/archive/CustomFileSystemEngineHandler.h"
#include "library/archive/EncryptedRecord.h"
#include "library/archive/FileLayer.h"
#include "library/common/StagingFolder.h"
#include "library/user/ContentLibraryRoot.h"

#include "images/BrevantImage.h"
#include "images/CindralImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

using ArchiveLibInterface::ArchiveIndex;
using ArchiveLibInterface::ArchiveIndexCache;
using Handler = CustomFileSystemEngineHandler;

namespace fuzz_target {
namespace {

// One member of an uncompressed ustar archive: a 512-byte header and the data in blocks;
// a link (type '1' or '2') names `link`.
QByteArray UstarMember(const QByteArray& name, const QByteArray& data, char type = '0', const QByteArray& link = {})
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(157, link.size(), link);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0000000");
    header.replace(116, 7, "0000000");
    const QByteArray size = QByteArray::number(data.size(), 8).rightJustified(11, '0');
    header.replace(124, 11, size);
    header.replace(136, 11, "14000000000");
    header[156] = type;
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (char c : header)
        sum += quint8(c);
    header.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    QByteArray padded = data;
    padded.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return header + padded;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The record of a second-family image of two frames.
QByteArray ImageRecord()
{
    CindralImage image;
    image.SetName(QStringLiteral("a"));
    for (int f = 0; f < 2; ++f) {
        CindralImage::Frame frame;
        frame.duration = 40;
        frame.indices.fill(quint8(f + 1));
        image.AddFrame(frame);
    }
    CindralRDMImage record;
    QByteArray bytes;
    QBuffer sink(&bytes);
    fuzz::Require(image.ToRDMImage(record) && sink.open(QIODevice::WriteOnly) && record.WriteTo(sink), "a seed image");
    return bytes;
}

// A package written by the program's own archive writer.
QByteArray WrittenPackage(Handler::MemberEncoding encoding)
{
    const QString package = fuzz::ScratchPath(QStringLiteral("seed.qelpkg"));
    QFile::remove(package);
    Handler::ArchiveWriterEnabler writing(package, encoding);
    FileLayer::MakeDir(package + QStringLiteral("/Shows"));
    FileLayer::MakeDir(package + QStringLiteral("/Shows/Evening"));
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("config.xml"), "<objects policy=\"BREVANTContentPackagePolicy\"/>"},
        {QStringLiteral("Shows/Evening/a.bvi"), QByteArray(900, 'a')},
        {QStringLiteral("Shows/b.cdli"), QByteArray(20000, 'b')},
    };
    for (const auto& [name, bytes] : files) {
        FileLayer::File file(package + QLatin1Char('/') + name);
        fuzz::Require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.Close().Ok(),
                      "a seed member written");
    }
    fuzz::Require(writing.Commit().Ok(), "a seed package written");
    return ReadFile(package);
}

// Walks a folder of the package: every entry's kind and size asked, every file read.
void Walk(const QString& dir, int depth)
{
    if (depth > 8)
        return;
    for (const QString& name : FileLayer::EntryList(dir, {}, QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString path = FileLayer::FilePath(dir, name);
        fuzz::Require(!(FileLayer::IsDir(path) && FileLayer::IsFile(path)), "an entry is a folder or a file");
        if (FileLayer::IsDir(path)) {
            Walk(path, depth + 1);
            continue;
        }
        FileLayer::Size(path);
        FileLayer::File file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            fuzz::Require(bytes.size() <= 64 * 1024 * 1024, "a member read is bounded");
        }
    }
}

// The nodes below `folder` as "name@address", depth first.
QStringList Tree(ContentFolder* folder)
{
    QStringList lines;
    for (int i = 0; i < folder->ChildCount(); ++i) {
        ContentBase* child = folder->Child(i);
        lines.append(QStringLiteral("%1@%2").arg(child->GetName()).arg(child->GetAddress()));
        if (auto* sub = qobject_cast<ContentFolder*>(child)) {
            for (const QString& line : Tree(sub))
                lines.append(child->GetName() + QLatin1Char('/') + line);
        }
    }
    return lines;
}

// A library that holds a package already, as the library wrote it: "in" (the name an
// import of "in.qelpkg" asks for) of the first family, its folder "F" at 41 holding two
// images at 7 and 8.
fuzz::Disk holdingPackage;

fuzz::Disk LibraryHoldingPackage()
{
    const QString lib = fuzz::ScratchPath(QStringLiteral("lib"));
    QDir().mkpath(lib);
    fuzz::RemoveBelow(lib);
    {
        ContentLibraryRoot root(lib);
        SilentFeedback feedback;
        fuzz::Require(root.CreateFolder(QStringLiteral("in"), 0, 0, &feedback), "the package is made");
        auto* package = qobject_cast<ContentFolder*>(root.Child(0));
        fuzz::Require(package && package->CreateFolder(QStringLiteral("F"), 41, 0, &feedback), "its folder is made");
        auto* folder = qobject_cast<ContentFolder*>(package->Child(0));
        QList<ContentBase*> images;
        for (int i = 0; i < 2; ++i) {
            auto* image = new BrevantImage;
            image->SetName(QStringLiteral("ab").mid(i, 1));
            image->SetAddress(7 + i);
            BrevantImage::Frame frame;
            frame.duration = 40;
            frame.indices.fill(quint8(i + 1));
            image->AddFrame(frame);
            images.append(image);
        }
        fuzz::Require(folder && folder->AddChild(images, &feedback), "its images are added");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const fuzz::Disk disk = fuzz::TakeDisk(lib);
    fuzz::RemoveBelow(lib);
    return disk;
}

// What an import wrote that a fresh read of the library does not list: every new or changed
// entry is a folder the read lists, an image it lists, or a config.xml.
QStringList Unlisted(ContentFolder* reread, const fuzz::Disk& before, const fuzz::Disk& after)
{
    QSet<QByteArray> folders;
    for (const fuzz::Place& place : fuzz::Places(reread))
        folders.insert(QFile::encodeName(place.path));
    const QMap<QString, fuzz::Listed> items = fuzz::Listing(reread);
    QStringList unlisted;
    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        if (was != before.end() && was->second == entry)
            continue;
        const bool listed = entry == "dir" ? folders.contains(path)
                                           : path.endsWith("/config.xml") || path == "config.xml"
                                                 || items.contains(QFile::decodeName(path));
        if (!listed)
            unlisted.append(QString::fromUtf8(path));
    }
    return unlisted;
}

// A whole import: no package that was there changes; a fresh read shows what the import
// showed and lists everything it wrote; every image it lists loads.
void CheckWholeImport(const QString& lib, const QString& into, const QStringList& tree, const fuzz::Disk& before,
                      const fuzz::Disk& after)
{
    for (const auto& [path, entry] : before) {
        const auto now = after.find(path);
        fuzz::Require(path == "config.xml" || (now != after.end() && now->second == entry),
                      "an import changes no package that was there",
                      QStringLiteral("%1: %2").arg(into, fuzz::DiskDifference(before, after)));
    }
    ContentLibraryRoot reread(lib);
    fuzz::Require(Tree(&reread) == tree, "the library shows what its disk holds", into);
    const QStringList unlisted = Unlisted(&reread, before, after);
    fuzz::Require(unlisted.isEmpty(), "everything an import wrote is listed by a fresh read",
                  QStringLiteral("%1: %2").arg(into, unlisted.join(QLatin1String(", "))));
    const QMap<QString, QString> unreadable = fuzz::UseEveryImageTwice(&reread, after);
    fuzz::Require(unreadable.isEmpty(), "every image a fresh read lists after an import loads",
                  QStringLiteral("%1: %2: %3").arg(into, unreadable.isEmpty() ? QString() : unreadable.firstKey(),
                                                    unreadable.isEmpty() ? QString() : unreadable.first()));
}

// Imports the package into a user library laid out as `library`: whole (CheckWholeImport)
// or not at all: it says why and leaves the library byte for byte as it was. Either way no
// staging folder is left and nothing is written outside the library.
void Import(const QString& package, const fuzz::Disk& library)
{
    const QString lib = fuzz::ScratchPath(QStringLiteral("lib"));
    QDir().mkpath(lib);
    fuzz::RemoveBelow(lib);
    fuzz::PutDisk(lib, library);
    const QStringList around = QDir(fuzz::Scratch()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ArchiveResult imported = ArchiveResult::Success();
    QStringList tree;
    fuzz::Disk before;
    {
        ContentLibraryRoot root(lib);
        before = fuzz::TakeDisk(lib);
        SilentFeedback feedback;
        imported = PackageTransfer::ImportPackage(package, &root, [&feedback](ContentOperation& operation) {
            return operation.Run(&feedback) == 0;
        });
        tree = Tree(&root);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const fuzz::Disk after = fuzz::TakeDisk(lib);
    fuzz::Trace(QStringLiteral("import: %1\n%2").arg(imported ? QStringLiteral("done") : imported.Message(),
                                                     tree.join(QLatin1Char('\n'))));
    const QString into = library.empty() ? QStringLiteral("into an empty library") : QStringLiteral("into a library holding a package");
    const QStringList left = QDir(lib).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    fuzz::Require(std::none_of(left.begin(), left.end(), StagingFolder::IsStagingName), "no staging folder is left", into);
    fuzz::Require(QDir(fuzz::Scratch()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == around,
                  "an import writes nothing outside the library", into);
    if (imported) {
        CheckWholeImport(lib, into, tree, before, after);
        return;
    }
    fuzz::Require(!imported.Message().isEmpty(), "an import that fails says why", into);
    fuzz::Require(after == before, "an import that fails leaves the library byte for byte as it was",
                  QStringLiteral("%1: %2\n%3").arg(into, imported.Message(), fuzz::DiskDifference(before, after)));
}

// The package of a library holding one, as the package exporter writes it.
QByteArray ExportedPackage()
{
    const QString lib = fuzz::ScratchPath(QStringLiteral("lib"));
    QDir().mkpath(lib);
    fuzz::RemoveBelow(lib);
    fuzz::PutDisk(lib, holdingPackage);
    const QString archive = fuzz::ScratchPath(QStringLiteral("exported.qelpkg"));
    {
        ContentLibraryRoot root(lib);
        SilentFeedback feedback;
        const ArchiveResult exported =
            PackageTransfer::ExportPackage(root.Child(0) ? qobject_cast<ContentFolder*>(root.Child(0)) : nullptr, archive,
                                           [&feedback](ContentOperation& operation) { return operation.Run(&feedback) == 0; });
        fuzz::Require(exported.Ok(), "a seed package is exported", exported.Message());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fuzz::RemoveBelow(lib);
    const QByteArray bytes = ReadFile(archive);
    QFile::remove(archive);
    return bytes;
}

} // namespace

void Setup()
{
    holdingPackage = LibraryHoldingPackage();
}

void WriteSeeds()
{
    fuzz::Seed(QStringLiteral("exported.qelpkg"), QByteArray(1, '\0') + ExportedPackage());
    fuzz::Seed(QStringLiteral("plain.tar.gz"), QByteArray(1, '\0') + WrittenPackage(Handler::MemberEncoding::Plain));
    fuzz::Seed(QStringLiteral("encrypted.tar.gz"),
               QByteArray(1, '\1') + WrittenPackage(Handler::MemberEncoding::EncryptedRecords));
    // A package as the library writes one, its config.xml last (as an export writes it) and
    // first, for the import.
    const QByteArray folder = R"(<objects policy="CINDRALContentFolderPolicy"><content name="a" address="3"/></objects>)";
    const QByteArray package = R"(<objects policy="CINDRALContentPackagePolicy"><folder name="F" address="41"/></objects>)";
    fuzz::Seed(QStringLiteral("package.tar"),
               QByteArray(1, '\0') + UstarMember("F/", {}, '5') + UstarMember("F/a.cdli", ImageRecord()) +
                   UstarMember("F/config.xml", folder) + UstarMember("config.xml", package) + QByteArray(1024, '\0'));
    fuzz::Seed(QStringLiteral("package-config-first.tar"),
               QByteArray(1, '\0') + UstarMember("config.xml", package) + UstarMember("F/a.bvi", ImageRecord()) +
                   UstarMember("F/config.xml", folder) + QByteArray(1024, '\0'));
    // Packages made by other tools: case twins, names starting with '.' (a folder, an image,
    // config.xml lines for both), an image of the other family under this family's
    // extension, a damaged image beside a good one of its name, a name that is not UTF-8.
    const QByteArray twins = R"(<objects policy="CINDRALContentFolderPolicy"><content name="a" address="7"/>)"
                             R"(<content name="a" address="8"/><content name=".h" address="9"/></objects>)";
    const QByteArray hidden = R"(<objects policy="CINDRALContentPackagePolicy"><folder name="F" address="41"/>)"
                              R"(<folder name=".G" address="42"/></objects>)";
    const QByteArray hostile = UstarMember("config.xml", hidden) + UstarMember("F/a.cdli", ImageRecord())
                               + UstarMember("F/A.cdli", ImageRecord()) + UstarMember("F/.h.cdli", ImageRecord())
                               + UstarMember("F/w.cdli", QByteArray(792, '\1') + QByteArray(136, '\2'))
                               + UstarMember("F/config.xml", twins) + UstarMember(".G/b.cdli", ImageRecord())
                               + UstarMember("F/n\xff.cdli", ImageRecord()) + UstarMember("F/n\xfe.cdli", ImageRecord());
    fuzz::Seed(QStringLiteral("hostile.tar"), QByteArray(1, '\0') + hostile + QByteArray(1024, '\0'));
    fuzz::Seed(QStringLiteral("hostile-damaged.tar"), QByteArray(1, '\0') + hostile
                                                          + UstarMember("F/a.CDLI", ImageRecord().left(800))
                                                          + QByteArray(1024, '\0'));
    // Hard links as other tools write them: to a file before, to itself after it (a
    // config.xml too, after another of its path); and one through "..".
    const QByteArray links = UstarMember("config.xml", package) + UstarMember("F/a.cdli", ImageRecord())
                             + UstarMember("F/b.cdli", {}, '1', "F/a.cdli") + UstarMember("F/a.cdli", {}, '1', "F/a.cdli")
                             + UstarMember("F/config.xml", folder) + UstarMember("F/config.xml", folder)
                             + UstarMember("F/config.xml", {}, '1', "F/config.xml");
    fuzz::Seed(QStringLiteral("links.tar"), QByteArray(1, '\0') + links + QByteArray(1024, '\0'));
    fuzz::Seed(QStringLiteral("links-climbing.tar"), QByteArray(1, '\0') + links
                                                         + UstarMember("F/c.cdli", {}, '1', "F/../F/a.cdli")
                                                         + QByteArray(1024, '\0'));
    // Uncompressed archives of every header kind the index meets.
    fuzz::Seed(QStringLiteral("ustar.tar"),
               QByteArray(1, '\0') + UstarMember("Shows/", {}, '5') + UstarMember("Shows/a.bvi", "hello")
                   + UstarMember("./Shows/../b.bvi", "x") + UstarMember("link", {}, '2')
                   + UstarMember("Shows/Deep/c.cdli", QByteArray(1500, 'c')) + QByteArray(1024, '\0'));
    fuzz::Seed(QStringLiteral("records.tar"),
               QByteArray(1, '\1') + UstarMember("f/a.bvi", EncryptedRecord::LengthField(4) + QByteArray(16, 'k')
                                                                 + EncryptedRecord::LengthField(0))
                   + QByteArray(1024, '\0'));
}

void Run(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const bool decode = input.Byte() & 1;
    const QString package = fuzz::ScratchPath(QStringLiteral("in.qelpkg"));
    fuzz::WriteFile(package, input.Rest());
    ArchiveIndexCache::Clear();

    if (const auto index = ArchiveIndex::Build(package)) {
        for (const auto& member : index->Members()) {
            fuzz::Require(!member.path.startsWith(QLatin1Char('/')) && !member.path.split(QLatin1Char('/')).contains(QStringLiteral("..")),
                          "no member climbs out of its package");
            fuzz::Require(!member.held || member.offset + member.size <= index->HeldBytes(),
                          "a held member lies within what the index set aside");
        }
    }
    Walk(decode ? QStringLiteral("decode#") + package : package, 0);
    Import(package, {});
    Import(package, holdingPackage);
}

} // namespace fuzz_target

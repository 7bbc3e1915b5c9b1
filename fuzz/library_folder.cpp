// A library's folder as other programs, a damaged disk or an older copy of the program may
// leave it — files of any name and bytes (case twins such as "a.bvi" and "a.BVI", "Sky.bvi"
// beside "Sky.cdli", names starting with '.', an image of the other family under this
// family's extension, damaged records) and any config.xml — in the user library or the
// Mosavra library. The library is read as the program reads it at start-up (a root built on
// the folder), every image it lists is used twice, and then one change of the folder chosen
// by the input is made as a window makes it (a folder's ModifyChild, RemoveChild,
// CreateFolder, AddChild or MoveHere). Between the start and the change "another program"
// may work on the folder (the flags' bit 1): it drops, removes, renames and replaces files
// and folders, swaps folders' names and edits config.xml lines, as a file manager, a sync
// tool or a second copy of the program does. Promises:
// - the first use of an image gives what the second gives (LibraryProbe.h);
// - a refused change says why and leaves every file byte for byte as it was;
// - the config.xml line of an image that could not be read is kept: a fresh read gives its
//   file the address and Mosavra number the first read gave it, and the lines naming a file
//   the library does not list stay in its folder's config.xml;
// - a second start-up shows what the first showed and writes nothing; a fresh read after the
//   change shows what the program showed, and every file it lists is used alike;
// - nothing is written outside the library's folder;
// - after another program's work: every file and config.xml line the change did not mean to
//   touch is as the other program left it; a refused change leaves the disk byte for byte
//   as the other program left it; and the folders the change touched show what a fresh read
//   of the disk shows.
//
// Input: one byte of flags (bit 0: the Mosavra library, bit 1: another program's work), the
// change (operation, folder, child, second folder or source, address, name), with bit 1 a
// chunk of the other program's steps, then entries up to the end: each a file
// in a folder, beside the folders of a package, a config.xml of the root, a package or a
// folder, or an empty directory. Names come from tables of the cases that matter or, after
// a byte from 0xF0, from a chunk of raw bytes; a file's bytes are a real record (the
// images' own writer's) whole, cut or with one byte changed, or raw bytes.
#include "content/Content.h"
#include "content/ContentFolder.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LibraryProbe.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "library/LibraryNames.h"
#include "library/config/ConfigFile.h"
#include "library/mosavra/MosavraContentLibraryFolder.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/feedback/Feedback.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <memory>
#include <tuple>

namespace fuzz_target {
namespace {

// Names of files, in the bytes the disk holds.
const QList<QByteArray> kFileNames = {
    "a.bvi",        "a.BVI",        "A.bvi",         "a.cdli",       "b.bvi",
    "b.cdli",       "Sky.bvi",      "Sky.cdli",      "sky.BVI",      ".a.bvi",
    ".hidden.cdli", "a.b.bvi",      "Night_7.bvi",   "Night_7.cdli", "Night_3.bvi",
    "Wall_7.bvi",   "config.xml",   "notes.txt",     "c.Bvi",        "Sixteen chars ok.bvi",
    "Seventeen chars!.bvi",         "a\xff.bvi",     "a\xef\xbf\xbd.bvi", " .bvi",  ".bvi",
};
// Names of packages, per library, and of folders.
const QList<QByteArray> kUserPackages = {"P", "Q", "p", ".P", "Show"};
const QList<QByteArray> kMosavraPackages = {"BREVANT", "Cindral", "brevant", "Other"};
const QList<QByteArray> kFolders = {"F", "G", "f", ".F", "Night", "Wall", "Sixteen chars ok"};
// Names a change gives.
const QStringList kNewNames = {
    QStringLiteral("a"),    QStringLiteral("A"),       QStringLiteral("b"),        QStringLiteral("Sky"),
    QStringLiteral("sky"),  QStringLiteral(".a"),      QStringLiteral(".hidden"),  QStringLiteral("a.b"),
    QStringLiteral("Night_7"), QStringLiteral("Wall"), QStringLiteral("F"),        QStringLiteral("G"),
    QStringLiteral("c"),    QStringLiteral("config.xml"), QStringLiteral(" "),     QStringLiteral("Sixteen chars ok"),
    QStringLiteral("Seventeen chars!!"), QStringLiteral("x/y"), QStringLiteral(".."), QString(),
};

constexpr int kMaxEntries = 64;

// Real records, made by the images' own writer at set-up.
QList<QByteArray> records;

template <class Image>
QByteArray Record(const QString& name, int frames, quint8 seed)
{
    Image image;
    image.Clear();
    image.SetName(name);
    image.SetTransparentIndex(seed);
    for (int i = 0; i < 256; ++i)
        image.SetPaletteColor(i, LEDColor{quint8(i), quint8(i * 3 + seed), quint8(255 - i)});
    for (int f = 0; f < frames; ++f) {
        typename Image::Frame frame;
        frame.duration = 40 * (f + 1);
        for (int led = 0; led < Image::kLedCount; ++led)
            frame.indices[size_t(led)] = quint8(led * (f + 1) + seed);
        image.AddFrame(frame);
    }
    const QString path = fuzz::ScratchPath(QStringLiteral("record.") + image.FileExtension());
    fuzz::Require(image.Save(path).Ok(), "a seed image saves");
    QFile file(path);
    fuzz::Require(file.open(QIODevice::ReadOnly), "a seed image reads");
    const QByteArray bytes = file.readAll();
    QFile::remove(path);
    return bytes;
}

// `record` (the first family's) with its frames written as type-1 records, without their
// trailing byte, as older writers did.
QByteArray ShortFrames(const QByteArray& record)
{
    const int size = BrevantRDMImage::kFrameSize;
    QByteArray bytes = record.left(QelRDMImage::kHeaderSize);
    for (qsizetype at = QelRDMImage::kHeaderSize; at + size <= record.size(); at += size) {
        QByteArray frame = record.mid(at, size - 1);
        frame[0] = char(QelRDMImage::kShortFrameType);
        bytes.append(frame);
    }
    return bytes;
}

// A name made safe to be one entry of a path: no '/', no NUL, not "." or "..", not empty.
QByteArray Component(QByteArray name)
{
    name.replace('/', '_').replace('\0', '_');
    name.truncate(200);
    if (name.isEmpty() || name == "." || name == "..")
        name.prepend('_');
    return name;
}

QByteArray RawName(fuzz::Input& input, const QList<QByteArray>& table)
{
    const quint8 selector = input.Byte();
    return Component(selector < 0xF0 ? table.at(selector % table.size()) : input.Chunk());
}

QString NewName(fuzz::Input& input)
{
    const quint8 selector = input.Byte();
    return selector < 0xF0 ? kNewNames.at(selector % kNewNames.size()) : QString::fromUtf8(input.Chunk());
}

QByteArray FileBytes(fuzz::Input& input)
{
    const quint8 kind = input.Byte();
    if (kind & 0x80)
        return input.Bytes(input.U16());
    QByteArray bytes = records.at(kind % records.size());
    const quint8 damage = input.Byte();
    if (damage & 1)
        bytes.truncate(input.U16() % (bytes.size() + 1));
    if (damage & 2) {
        const quint16 at = input.U16();
        const char value = char(input.Byte());
        if (!bytes.isEmpty())
            bytes[at % bytes.size()] = value;
    }
    return bytes;
}

// Makes the directories of `path` (below the scratch folder, by its bytes) as needed.
bool MakeDirs(const QByteArray& path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    return ::mkdir(path.constData(), 0755) == 0 || errno == EEXIST;
}

void WriteRaw(const QByteArray& path, const QByteArray& bytes)
{
    MakeDirs(path.left(path.lastIndexOf('/')));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // a folder of that name is there: the entry is left out
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    fuzz::Require(written == bytes.size(), "an entry of the input written");
}

// Lays the entries of the input out below `root`.
void LayOut(fuzz::Input& input, const QByteArray& root, bool mosavra)
{
    const QList<QByteArray>& packages = mosavra ? kMosavraPackages : kUserPackages;
    MakeDirs(root);
    for (int n = 0; n < kMaxEntries && !input.Empty(); ++n) {
        const quint8 kind = input.Byte() % 4;
        const QByteArray package = root + '/' + RawName(input, packages);
        if (kind == 3) {
            const QByteArray name = RawName(input, kFileNames);
            WriteRaw(package + '/' + name, FileBytes(input));
            continue;
        }
        const QByteArray folder = package + '/' + RawName(input, kFolders);
        if (kind == 0) {
            const QByteArray name = RawName(input, kFileNames);
            WriteRaw(folder + '/' + name, FileBytes(input));
        } else if (kind == 1) {
            const quint8 level = input.Byte() % 3;
            const QByteArray text = input.Bytes(input.U16());
            WriteRaw((level == 0 ? root : level == 1 ? package : folder) + "/config.xml", text);
        } else {
            MakeDirs(folder);
        }
    }
}

// Removes `path`, a folder with everything it holds.
void RemoveTree(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        const QDir dir(QFile::decodeName(path));
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System))
            RemoveTree(path + '/' + QFile::encodeName(name));
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// Writes `bytes` into the file `path` in place (made when it is not there).
void WriteInPlace(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // a folder stands there
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    fuzz::Require(written == bytes.size(), "another program writes");
}

// Edits the config.xml `text` as a person with an editor does: moves one line to another
// address, deletes one, or adds one of a name from the table.
QByteArray EditedConfig(fuzz::Input& steps, const QByteArray& text, const QString& element)
{
    static const QRegularExpression line(QStringLiteral(R"(<(content|folder|package)\b[^>]*>)"));
    static const QRegularExpression address(QStringLiteral(R"(address="[^"]*")"));
    QString xml = QString::fromUtf8(text);
    QList<QRegularExpressionMatch> lines;
    for (auto it = line.globalMatch(xml); it.hasNext();)
        lines.append(it.next());
    const quint8 edit = steps.Byte() % 3;
    const quint8 which = steps.Byte();
    const quint8 value = steps.Byte();
    if (edit < 2 && !lines.isEmpty()) {
        const QRegularExpressionMatch chosen = lines.at(which % lines.size());
        QString moved = chosen.captured(0);
        moved.replace(address, QStringLiteral("address=\"%1\"").arg(value));
        xml.replace(chosen.capturedStart(0), chosen.capturedLength(0), edit == 0 ? moved : QString());
    } else if (const qsizetype end = xml.lastIndexOf(QStringLiteral("</objects>")); end >= 0) {
        xml.insert(end, QStringLiteral(R"(<%1 name="%2" mosavraID="%3" address="%4"/>)")
                            .arg(element, kNewNames.at(which % kNewNames.size()).toHtmlEscaped())
                            .arg(which)
                            .arg(value));
    }
    return xml.toUtf8();
}

// Another program's work on the library's folder `root` between the start and the change,
// each step read from `steps` and each picking what it works on among what is there: drops
// a file (written over in place where one is), removes a file or a folder with all it
// holds, renames an entry (over what stands there, as rename(2) does), puts a folder where
// a file was, edits config.xml (EditedConfig), swaps two folders' names, makes a folder.
// What it did, in `log`.
void OtherProgram(fuzz::Input& steps, const QByteArray& root, bool mosavra, QStringList* log)
{
    const QList<QByteArray>& packages = mosavra ? kMosavraPackages : kUserPackages;
    for (int n = 0; n < 6 && !steps.Empty(); ++n) {
        const fuzz::Disk disk = fuzz::TakeDisk(QFile::decodeName(root));
        QList<QByteArray> dirs{QByteArray()};
        QList<QByteArray> files;
        QList<QByteArray> configs;
        for (const auto& [path, entry] : disk) {
            if (entry == "dir")
                dirs.append(path);
            else if (entry.startsWith("file:"))
                (path.endsWith("config.xml") ? configs : files).append(path);
        }
        const QList<QByteArray> entries = files + dirs.mid(1);
        const auto in = [&](const QByteArray& path) { return path.isEmpty() ? root : root + '/' + path; };
        const auto pick = [&](const QList<QByteArray>& from) { return from.at(steps.Byte() % from.size()); };
        const auto text = [](const QByteArray& path) { return QString::fromUtf8(path); };
        switch (steps.Byte() % 7) {
        case 0: {
            const QByteArray dir = pick(dirs);
            const QByteArray name = RawName(steps, kFileNames);
            log->append(QStringLiteral("drop \"%1/%2\"").arg(text(dir), text(name)));
            WriteInPlace(in(dir) + '/' + name, FileBytes(steps));
            break;
        }
        case 1: {
            if (entries.isEmpty())
                break;
            const QByteArray path = pick(entries);
            log->append(QStringLiteral("remove \"%1\"").arg(text(path)));
            RemoveTree(in(path));
            break;
        }
        case 2: {
            if (entries.isEmpty())
                break;
            const QByteArray from = pick(entries);
            const QByteArray to = pick(dirs);
            const bool dir = disk.at(from) == "dir";
            const QByteArray name = RawName(steps, dir ? (to.isEmpty() ? packages : kFolders) : kFileNames);
            log->append(QStringLiteral("rename \"%1\" to \"%2/%3\"").arg(text(from), text(to), text(name)));
            ::rename(in(from).constData(), (in(to) + '/' + name).constData());
            break;
        }
        case 3: {
            if (files.isEmpty())
                break;
            const QByteArray path = pick(files);
            log->append(QStringLiteral("a folder in place of \"%1\"").arg(text(path)));
            ::unlink(in(path).constData());
            ::mkdir(in(path).constData(), 0755);
            break;
        }
        case 4: {
            if (configs.isEmpty())
                break;
            const QByteArray path = pick(configs);
            const int depth = int(path.count('/'));
            const QString element = depth == 0   ? QStringLiteral("package")
                                    : depth == 1 ? QStringLiteral("folder")
                                                 : QStringLiteral("content");
            QByteArray was;
            fuzz::FileIn(disk, path, &was);
            log->append(QStringLiteral("edit \"%1\"").arg(text(path)));
            WriteInPlace(in(path), EditedConfig(steps, was, element));
            break;
        }
        case 5: {
            if (dirs.size() < 3)
                break;
            const QByteArray a = pick(dirs.mid(1));
            const QByteArray b = pick(dirs.mid(1));
            log->append(QStringLiteral("swap \"%1\" and \"%2\"").arg(text(a), text(b)));
            const QByteArray swap = root + "/.swap";
            if (::rename(in(a).constData(), swap.constData()) == 0) {
                ::rename(in(b).constData(), in(a).constData());
                ::rename(swap.constData(), in(b).constData());
            }
            break;
        }
        default: {
            const QByteArray dir = pick(dirs);
            const QByteArray name = RawName(steps, dir.isEmpty() ? packages : kFolders);
            log->append(QStringLiteral("make \"%1/%2\"").arg(text(dir), text(name)));
            ::mkdir((in(dir) + '/' + name).constData(), 0755);
            break;
        }
        }
    }
}

// The feedback of one change, kept.
class Outcome : public IFeedback
{
public:
    void AddString(QString text, FeedbackStatus status) override
    {
        if (status == FeedbackError)
            errors.append(text);
    }
    void SetTotal(int) override {}
    void SetCurrent(int) override {}
    void Finished(FeedbackResult result) override { finished = result; }
    bool IsCancelled() override { return false; }

    QStringList errors;
    int finished = 0;
};

struct Change {
    quint8 operation = 0;
    quint8 node = 0;
    quint8 child = 0;
    quint8 other = 0;
    quint8 address = 0;
    QString name;
};

// A new image made from a real record, for an addition from outside the library.
std::unique_ptr<Content> ImageFromRecord(int index)
{
    QByteArray bytes = records.at(index % records.size());
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    BrevantRDMImage first;
    if (first.ReadFrom(device)) {
        auto image = std::make_unique<BrevantImage>();
        image->FromRDMImage(first);
        return image;
    }
    device.seek(0);
    CindralRDMImage second;
    fuzz::Require(second.ReadFrom(device), "a seed record reads");
    auto image = std::make_unique<CindralImage>();
    image->FromRDMImage(second);
    return image;
}

// Every image of the tree that holds its data.
QList<Content*> HeldImages(const QList<fuzz::Place>& places)
{
    QList<Content*> images;
    for (const fuzz::Place& place : places) {
        if (!fuzz::HoldsImages(place.folder))
            continue;
        for (int i = 0; i < place.folder->ChildCount(); ++i) {
            auto* item = qobject_cast<Content*>(place.folder->Child(i));
            if (item && !item->IsNotLoaded())
                images.append(item);
        }
    }
    return images;
}

QString Named(const fuzz::Place& place, ContentBase* child)
{
    const QString file = fuzz::FileOf(place.folder, child);
    return fuzz::ItemPath(place.path, file.isEmpty() ? child->GetName() : file);
}

// What a change means to touch on disk: in each of its folders (by path from the library's
// folder), the entries and config.xml lines of some names (lower case: an item's file less
// its extension, a folder's name), and whole sub-folders (a folder removed, renamed, moved,
// made).
struct Touched {
    QMap<QString, QSet<QString>> names; // folder path -> names
    QSet<QString> subtrees;             // paths of folders, with all below them

    void Add(const QString& folder, const QString& name, bool subtree)
    {
        names[folder].insert(name.toLower());
        if (subtree)
            subtrees.insert(fuzz::ItemPath(folder, name));
    }
};

// The name config.xml knows `child` of `place` by on disk: an item's file less its
// extension, a folder's name.
QString DiskName(const fuzz::Place& place, ContentBase* child)
{
    const QString file = fuzz::FileOf(place.folder, child);
    return file.isEmpty() ? child->GetName() : QFileInfo(file).completeBaseName();
}

// Whether `node` carries out `operation` (Apply's) on disk at all, rather than refusing
// every such change of its kind at once (a folder of images makes no folders, a collage is
// renamed only whole, the Mosavra root changes nothing).
bool ChangesOnDisk(const ContentFolder* node, int operation)
{
    if (qobject_cast<const MosavraContentLibraryRoot*>(node))
        return false;
    if (qobject_cast<const MosavraContentLibraryFolder*>(node))
        return operation == 3 || operation == 5;
    if (fuzz::HoldsImages(node))
        return operation != 4;
    if (qobject_cast<const ContentLibraryRoot*>(node))
        return operation != 5 && operation != 6;
    return operation != 5;
}

// Makes the change as a window makes it; answers whether the folder answered true, and what
// the change was in `what`, what it means to touch in `touched`.
bool Apply(const Change& change, ContentFolder* root, Outcome& outcome, QString* what, Touched& touched)
{
    const QList<fuzz::Place> places = fuzz::Places(root);
    const fuzz::Place& place = places.at(change.node % places.size());
    ContentFolder* node = place.folder;
    const int count = node->ChildCount();
    ContentBase* child = count > 0 ? node->Child(change.child % count) : nullptr;
    const int operation = change.operation % 7;
    if (!child && operation != 4 && operation != 5 && operation != 6) {
        *what = QStringLiteral("nothing (\"%1\" holds nothing)").arg(place.path);
        return false;
    }
    const bool folders = !fuzz::HoldsImages(node);
    const bool onDisk = ChangesOnDisk(node, operation);
    if (onDisk && child && operation != 6)
        touched.Add(place.path, DiskName(place, child), folders);
    if (onDisk && (operation == 0 || operation == 2 || operation == 4 || operation == 5))
        touched.Add(place.path, LibraryNames::Kept(change.name), folders);
    switch (operation) {
    case 0:
        *what = QStringLiteral("rename \"%1\" to \"%2\"").arg(Named(place, child), change.name);
        return node->ModifyChild(child, change.name, child->GetAddress(), &outcome);
    case 1:
        *what = QStringLiteral("give \"%1\" the address %2").arg(Named(place, child)).arg(change.address);
        return node->ModifyChild(child, child->GetName(), change.address, &outcome);
    case 2:
        *what = QStringLiteral("rename \"%1\" to \"%2\" at %3").arg(Named(place, child), change.name).arg(change.address);
        return node->ModifyChild(child, change.name, change.address, &outcome);
    case 3:
        *what = QStringLiteral("remove \"%1\"").arg(Named(place, child));
        return node->RemoveChild(child, &outcome);
    case 4:
        *what = QStringLiteral("new folder \"%1\" at %2 (kind %3) in \"%4\"")
                    .arg(change.name)
                    .arg(change.address)
                    .arg(change.other % 2)
                    .arg(place.path);
        return node->CreateFolder(change.name, change.address, change.other % 2, &outcome);
    case 5: {
        const QList<Content*> held = HeldImages(places);
        std::unique_ptr<Content> image;
        if (held.isEmpty() || change.other & 0x80) {
            image = ImageFromRecord(change.other);
            *what = QStringLiteral("add a new image");
        } else {
            Content* source = held.at(change.other % held.size());
            image.reset(source->Clone());
            *what = QStringLiteral("add a copy of \"%1\"").arg(source->GetName());
        }
        image->SetName(change.name);
        image->SetAddress(change.address);
        *what += QStringLiteral(" as \"%1\" at %2 to \"%3\"").arg(image->GetName()).arg(change.address).arg(place.path);
        if (!node->AddChild({image.get()}, &outcome))
            return false;
        image.release(); // the folder's now
        return true;
    }
    default: {
        const fuzz::Place& from = places.at(change.other % places.size());
        const int fromCount = from.folder->ChildCount();
        if (fromCount == 0) {
            *what = QStringLiteral("nothing (\"%1\" holds nothing to move)").arg(from.path);
            return false;
        }
        ContentBase* moved = from.folder->Child(change.child % fromCount);
        *what = QStringLiteral("move \"%1\" to \"%2\"").arg(Named(from, moved), place.path);
        const bool subtree = !fuzz::HoldsImages(from.folder);
        if (onDisk && fuzz::HoldsImages(from.folder) == fuzz::HoldsImages(node)) {
            touched.Add(from.path, DiskName(from, moved), subtree);
            touched.Add(place.path, DiskName(from, moved), subtree);
        }
        return node->MoveHere(moved, &outcome);
    }
    }
}

// One config.xml line, as the reader takes its values.
struct Line {
    QString name; // lower case
    int address = 0;
    quint16 mosavraId = 0;
    bool operator==(const Line& other) const
    {
        return name == other.name && address == other.address && mosavraId == other.mosavraId;
    }
};

// The `content` lines of a config.xml in `disk`; nothing for a file that is not well-formed
// (the library then keeps it as it is, unread).
QList<Line> ContentLines(const fuzz::Disk& disk, const QByteArray& path)
{
    QByteArray bytes;
    if (!fuzz::FileIn(disk, path, &bytes))
        return {};
    QList<Line> lines;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != QLatin1String("content"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        bool ok = false;
        int address = attributes.value(QLatin1String("address")).toInt(&ok, 10);
        if (!ok || address < 0 || address > 255)
            address = 0;
        lines.append({attributes.value(QLatin1String("name")).toString().toLower(), address,
                      attributes.value(QLatin1String("mosavraID")).toUShort(nullptr, 10)});
    }
    return reader.hasError() ? QList<Line>() : lines;
}

QString Describe(const QList<Line>& lines)
{
    QStringList text;
    for (const Line& line : lines)
        text.append(QStringLiteral("%1@%2#%3").arg(line.name).arg(line.address).arg(line.mosavraId));
    return text.join(QLatin1String(", "));
}

// The image files directly in the folder `dir` of `disk` (by their bytes).
QList<QByteArray> ImageFilesIn(const fuzz::Disk& disk, const QByteArray& dir)
{
    QList<QByteArray> files;
    const QByteArray prefix = dir.isEmpty() ? QByteArray() : dir + '/';
    for (auto it = disk.lower_bound(prefix); it != disk.end() && it->first.startsWith(prefix); ++it) {
        const QByteArray name = it->first.mid(prefix.size());
        const QByteArray lower = name.toLower();
        if (!name.contains('/') && it->second.startsWith("file:") && (lower.endsWith(".bvi") || lower.endsWith(".cdli")))
            files.append(name);
    }
    return files;
}

QStringList EntriesAround()
{
    return QDir(fuzz::Scratch()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// One input's library, from the folder laid out to the fresh read after the change. `Root`
// is the root class of the library (ContentLibraryRoot, MosavraContentLibraryRoot).
template <class Root>
class LibraryRun
{
public:
    explicit LibraryRun(const QString& dir) : dir_(dir), laidOut_(fuzz::TakeDisk(dir)), around_(EntriesAround()) {}

    // Reads the library as a start-up does, uses every image twice, and reads it once more:
    // a second start-up shows what the first showed and writes nothing.
    void Start()
    {
        TraceDisk();
        root_ = std::make_unique<Root>(dir_);
        placesBefore_ = fuzz::Places(root_.get());
        listed_ = fuzz::Listing(root_.get());
        unreadable_ = fuzz::UseEveryImageTwice(root_.get(), fuzz::TakeDisk(dir_));
        before_ = fuzz::TakeDisk(dir_);
        for (const fuzz::Place& place : placesBefore_)
            addressBefore_.insert(place.folder, place.folder->GetAddress());
        for (auto it = unreadable_.begin(); it != unreadable_.end(); ++it)
            fuzz::Trace(QStringLiteral("unreadable: %1: %2").arg(it.key(), it.value()));
        // What it listed before any image was read (an image that turns out unreadable is
        // shown no more, but its line stays) and what it showed after.
        const QStringList shown = fuzz::ListingLines(listed_) + fuzz::Shown(root_.get());
        Root again(dir_);
        const QStringList listedAgain = fuzz::ListingLines(fuzz::Listing(&again));
        fuzz::UseEveryImageTwice(&again, before_);
        const QStringList shownAgain = listedAgain + fuzz::Shown(&again);
        fuzz::Require(shownAgain == shown, "a second start-up shows what the first showed",
                      fuzz::DiskDifference(laidOut_, before_) + QLatin1Char('\n') + fuzz::ShownDifference(shown, shownAgain));
        const fuzz::Disk afterAgain = fuzz::TakeDisk(dir_);
        fuzz::Require(afterAgain == before_, "a start-up after a start-up writes nothing", fuzz::DiskDifference(before_, afterAgain));
    }

    // Another program works on the library's folder (OtherProgram) after the start: what it
    // leaves is what the change must keep.
    void OtherProgramWorks(const QByteArray& steps)
    {
        fuzz::Input input(reinterpret_cast<const std::uint8_t*>(steps.constData()), std::size_t(steps.size()));
        QStringList log;
        OtherProgram(input, QFile::encodeName(dir_), std::is_same_v<Root, MosavraContentLibraryRoot>, &log);
        for (const QString& line : std::as_const(log))
            fuzz::Trace(QStringLiteral("another program: %1").arg(line));
        otherProgram_ = log.isEmpty() ? QStringLiteral("nothing") : log.join(QLatin1String("; "));
        before_ = fuzz::TakeDisk(dir_);
    }

    // Makes the change: carried out, or refused with a reason and every file as it was;
    // either way nothing written outside the library.
    void MakeChange(const Change& change)
    {
        Outcome outcome;
        QString what;
        const bool answered = Apply(change, root_.get(), outcome, &what, touched_);
        const bool carriedOut = answered && outcome.finished == FeedbackSuccess;
        fuzz::Trace(QStringLiteral("change: %1: %2 %3")
                        .arg(what, carriedOut ? QStringLiteral("carried out") : QStringLiteral("refused"),
                             outcome.errors.join(QLatin1String("; "))));
        after_ = fuzz::TakeDisk(dir_);
        TraceWrittenConfigs();
        context_ = QStringLiteral("change: %1\n%2").arg(what, fuzz::DiskDifference(before_, after_));
        if (!otherProgram_.isEmpty())
            context_ = QStringLiteral("another program: %1\n%2").arg(otherProgram_, context_);
        fuzz::Require(!answered || outcome.finished != 0, "a library folder's change finishes at once", context_);
        if (!carriedOut && !what.startsWith(QLatin1String("nothing"))) {
            fuzz::Require(!outcome.errors.isEmpty(), "a refused change says why", context_);
            fuzz::Require(after_ == before_, "a refused change leaves the files byte for byte",
                          context_ + QStringLiteral("\nreason: ") + outcome.errors.join(QLatin1String("; ")));
        }
        fuzz::Require(EntriesAround() == around_, "nothing is written outside the library", context_);
        FollowFolders();
        if (!otherProgram_.isEmpty())
            CheckOtherProgramsWorkKept();
    }

    // Reads the library afresh: the lines of what could not be read are kept, and it shows
    // what the program showed. After another program's work, in folders the program does
    // not look at again, the folders the change touched show what the fresh read shows.
    void ReadAgain()
    {
        if (!otherProgram_.isEmpty()) {
            const QStringList touched = TouchedPlaces();
            // The images it listed anew are used first, as the fresh read's are.
            fuzz::UseEveryImageTwice(root_.get(), after_);
            const QStringList shown = fuzz::ShownIn(root_.get(), touched);
            Root fresh(dir_);
            fuzz::UseEveryImageTwice(&fresh, after_);
            const QStringList again = fuzz::ShownIn(&fresh, touched);
            fuzz::Require(again == shown, "the folders a change touched show what a fresh read shows",
                          context_ + QLatin1Char('\n') + fuzz::ShownDifference(shown, again));
            return;
        }
        const QStringList shown = fuzz::Shown(root_.get());
        Root fresh(dir_);
        CheckUnreadableKept(fuzz::Listing(&fresh));
        CheckUnlistedLinesKept();
        fuzz::UseEveryImageTwice(&fresh, after_);
        const QStringList again = fuzz::Shown(&fresh);
        fuzz::Require(again == shown, "a fresh read after the change shows what the program showed",
                      context_ + QLatin1Char('\n') + fuzz::ShownDifference(shown, again));
    }

private:
    // The folders a change touched, by their paths after it (a folder the change renamed,
    // moved or removed is looked at through its parent).
    QStringList TouchedPlaces() const
    {
        QStringList places;
        for (auto it = touched_.names.cbegin(); it != touched_.names.cend(); ++it)
            places.append(moved_.value(it.key(), it.key()));
        return places;
    }

    // Whether the change meant to touch the entry `path` of the disk: it lies in a sub-folder
    // the change touched, or in a touched folder under one of its names, or it is such a
    // folder's config.xml.
    bool MeantToTouch(const QByteArray& path) const
    {
        const QString text = QFile::decodeName(path);
        for (const QString& subtree : touched_.subtrees) {
            if (text == subtree || text.startsWith(subtree + QLatin1Char('/')))
                return true;
        }
        const QString folder = text.contains(QLatin1Char('/')) ? text.section(QLatin1Char('/'), 0, -2) : QString();
        const QString name = text.section(QLatin1Char('/'), -1);
        const auto names = touched_.names.constFind(folder);
        return names != touched_.names.cend() &&
               (name == LibraryConfig::kFileName || names->contains(name.toLower()) ||
                names->contains(QFileInfo(name).completeBaseName().toLower()));
    }

    // Every file the change did not mean to touch is as the other program left it
    // (before_, taken after its work), byte for byte; and what the config.xml files of the
    // folders it touched say of the items and folders it did not mean to touch is as they
    // said it then: a fresh start of the disk the other program left and one of the disk
    // after the change give them the same names, addresses and Mosavra numbers.
    void CheckOtherProgramsWorkKept() const
    {
        QSet<QByteArray> paths;
        for (const auto& [path, entry] : before_)
            paths.insert(path);
        for (const auto& [path, entry] : after_)
            paths.insert(path);
        for (const QByteArray& path : std::as_const(paths)) {
            if (MeantToTouch(path))
                continue;
            const auto was = before_.find(path);
            const auto is = after_.find(path);
            const bool same = (was == before_.end()) == (is == after_.end()) &&
                              (was == before_.end() || was->second == is->second);
            fuzz::Require(same, "every file the change did not mean to touch is as another program left it",
                          context_ + QStringLiteral("\n\"%1\"").arg(QString::fromUtf8(path)));
        }
        QStringList linesBefore = FreshListing(before_);
        QStringList linesAfter = FreshListing(after_);
        const auto untouched = [&](QStringList& lines) {
            lines.removeIf([&](const QString& line) { return MeantToTouch(QFile::encodeName(line.section(QLatin1Char('"'), 1, 1))); });
        };
        untouched(linesBefore);
        untouched(linesAfter);
        fuzz::Require(linesBefore == linesAfter,
                      "what config.xml says of what the change did not mean to touch is as another program left it",
                      context_ + QLatin1Char('\n') + fuzz::ShownDifference(linesBefore, linesAfter));
    }

    // What a fresh start of the library on `disk` lists, a line an item or folder ("path"
    // name@address#number, sorted): laid out in a scratch folder of its own, which the
    // start may write to, and which is gone again afterwards.
    static QStringList FreshListing(const fuzz::Disk& disk)
    {
        const QString dir = fuzz::ScratchPath(QStringLiteral("fresh"));
        QDir().mkpath(dir);
        fuzz::PutDisk(dir, disk);
        QStringList lines;
        {
            Root root(dir);
            lines = fuzz::ListingLines(fuzz::Listing(&root));
            for (const fuzz::Place& place : fuzz::Places(&root)) {
                if (!place.path.isEmpty())
                    lines.append(QStringLiteral("folder \"%1\" %2@%3").arg(place.path, place.folder->GetName()).arg(place.folder->GetAddress()));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fuzz::RemoveBelow(dir);
        QDir().rmdir(dir);
        lines.sort();
        return lines;
    }

    void TraceDisk() const
    {
        if (!fuzz::Tracing())
            return;
        for (const auto& [path, entry] : laidOut_) {
            const bool file = entry.startsWith("file:");
            const bool config = path.endsWith("config.xml");
            fuzz::Trace(QStringLiteral("disk: %1 %2").arg(QString::fromUtf8(path),
                                                         config ? QLatin1Char('\n') + QString::fromUtf8(entry.mid(5))
                                                         : file ? QStringLiteral("(%1 bytes)").arg(entry.size() - 5)
                                                                : QString::fromUtf8(entry)));
        }
    }

    void TraceWrittenConfigs() const
    {
        if (!fuzz::Tracing())
            return;
        for (const auto& [path, entry] : after_) {
            if (path.endsWith("config.xml") && (!before_.count(path) || before_.at(path) != entry))
                fuzz::Trace(QStringLiteral("written: %1:\n%2").arg(QString::fromUtf8(path), QString::fromUtf8(entry.mid(5))));
        }
    }

    // Where each folder went (a rename moves it; a folder removed is gone), and whether a
    // collage took a new address (its images take it too).
    void FollowFolders()
    {
        const QList<fuzz::Place> placesAfter = fuzz::Places(root_.get());
        for (const fuzz::Place& was : placesBefore_) {
            for (const fuzz::Place& is : placesAfter) {
                if (!was.folder || is.folder != was.folder)
                    continue;
                moved_.insert(was.path, is.path);
                readdressed_.insert(is.path, qobject_cast<MosavraContentLibraryFolder*>(is.folder)
                                                 && addressBefore_.value(is.folder) != is.folder->GetAddress());
            }
        }
    }

    bool AddressKept(int was, int is, const QString& folderNow) const
    {
        return was == is || readdressed_.value(folderNow);
    }

    // The config.xml line of an image no use could read: the fresh read gives its file what
    // the first read gave it, when the file is still there as it was.
    void CheckUnreadableKept(const QMap<QString, fuzz::Listed>& relisted) const
    {
        for (auto it = unreadable_.begin(); it != unreadable_.end(); ++it) {
            const QString folder = it.key().section(QLatin1Char('/'), 0, -2);
            if (!moved_.contains(folder))
                continue;
            const QString now = fuzz::ItemPath(moved_.value(folder), it.key().section(QLatin1Char('/'), -1));
            QByteArray was;
            QByteArray is;
            if (!fuzz::FileIn(before_, QFile::encodeName(it.key()), &was) || !fuzz::FileIn(after_, QFile::encodeName(now), &is)
                || was != is || !relisted.contains(now))
                continue;
            const fuzz::Listed first = listed_.value(it.key());
            const fuzz::Listed again = relisted.value(now);
            fuzz::Require(AddressKept(first.address, again.address, moved_.value(folder)) && again.mosavraId == first.mosavraId,
                          "the config.xml line of an image that could not be read is kept",
                          context_ + QStringLiteral("\n\"%1\" (%2) was listed at %3#%4, is listed at %5#%6 after the change")
                                         .arg(now, it.value())
                                         .arg(first.address)
                                         .arg(first.mosavraId)
                                         .arg(again.address)
                                         .arg(again.mosavraId));
        }
    }

    // The lines naming an image file the library does not list at all (and no item it lists)
    // stay in its folder's config.xml, when the file is still there as it was.
    void CheckUnlistedLinesKept() const
    {
        for (const fuzz::Place& place : placesBefore_) {
            if (!place.folder || !fuzz::HoldsImages(place.folder) || !moved_.contains(place.path))
                continue;
            const QString folderNow = moved_.value(place.path);
            const QByteArray from = QFile::encodeName(place.path);
            const QByteArray to = QFile::encodeName(folderNow);
            const QList<Line> linesBefore = ContentLines(laidOut_, from + "/config.xml");
            const QList<Line> linesAfter = ContentLines(after_, to + "/config.xml");
            for (const Line& line : LinesOfUnlisted(place.path, from, to, linesBefore)) {
                const bool kept = std::any_of(linesAfter.begin(), linesAfter.end(), [&](const Line& now) {
                    return now.name == line.name && now.mosavraId == line.mosavraId
                           && AddressKept(line.address, now.address, folderNow);
                });
                fuzz::Require(kept, "the config.xml line of a file the library does not list is kept",
                              context_ + QStringLiteral("\nin \"%1\": lines before %2; after %3")
                                             .arg(folderNow, Describe(linesBefore), Describe(linesAfter)));
            }
        }
    }

    // The lines of `lines` (the folder's file as laid out) that name an image file of the
    // folder that the library does not list, still there as it was in `to`.
    QList<Line> LinesOfUnlisted(const QString& folder, const QByteArray& from, const QByteArray& to,
                                const QList<Line>& lines) const
    {
        QStringList listedNames;
        for (auto it = listed_.begin(); it != listed_.end(); ++it) {
            if (it.key().section(QLatin1Char('/'), 0, -2) == folder)
                listedNames.append(it.value().name.toLower());
        }
        QList<Line> unlisted;
        for (const QByteArray& file : ImageFilesIn(laidOut_, from)) {
            const QString name = QFile::decodeName(file);
            QByteArray was;
            QByteArray is;
            if (listed_.contains(fuzz::ItemPath(folder, name)) || !fuzz::FileIn(laidOut_, from + '/' + file, &was)
                || !fuzz::FileIn(after_, to + '/' + file, &is) || was != is)
                continue;
            const QString base = name.section(QLatin1Char('.'), 0, -2).toLower();
            if (listedNames.contains(base))
                continue;
            for (const Line& line : lines) {
                if (line.name == base && (line.address != 0 || line.mosavraId != 0) && !unlisted.contains(line))
                    unlisted.append(line);
            }
        }
        return unlisted;
    }

    const QString dir_;
    const fuzz::Disk laidOut_;
    const QStringList around_;
    std::unique_ptr<Root> root_;
    QList<fuzz::Place> placesBefore_;
    QMap<QString, fuzz::Listed> listed_;
    QMap<QString, QString> unreadable_;
    QMap<const ContentFolder*, int> addressBefore_;
    fuzz::Disk before_;
    fuzz::Disk after_;
    QString context_;
    QMap<QString, QString> moved_;
    QMap<QString, bool> readdressed_;
    QString otherProgram_; // what another program did after the start (none: empty)
    Touched touched_;
};

template <class Root>
void Check(const QString& dir, const Change& change, const std::optional<QByteArray>& otherProgram)
{
    LibraryRun<Root> run(dir);
    run.Start();
    if (otherProgram)
        run.OtherProgramWorks(*otherProgram);
    run.MakeChange(change);
    run.ReadAgain();
}

// The input that lays out `disk` (as TakeDisk gave it, below a root of `mosavra`'s library)
// and asks for `change`, after another program's `steps` when there are any.
QByteArray Encode(bool mosavra, const Change& change, const fuzz::Disk& disk, const QByteArray& steps = QByteArray())
{
    fuzz::InputWriter input;
    input.Byte((mosavra ? 1 : 0) | (steps.isEmpty() ? 0 : 2))
        .Byte(change.operation)
        .Byte(change.node)
        .Byte(change.child)
        .Byte(change.other)
        .Byte(change.address)
        .Byte(0xFF)
        .Chunk(change.name.toUtf8());
    if (!steps.isEmpty())
        input.Chunk(steps);
    for (const auto& [path, bytes] : disk) {
        const QList<QByteArray> parts = path.split('/');
        const bool file = bytes.startsWith("file:");
        const QByteArray content = bytes.mid(5);
        if (parts.last() == "config.xml" && file) {
            input.Byte(1).Byte(0xFF).Chunk(parts.size() > 1 ? parts.at(0) : "_").Byte(0xFF)
                .Chunk(parts.size() > 2 ? parts.at(1) : "_").Byte(quint8(parts.size() - 1))
                .U16(quint16(content.size())).Bytes(content);
            continue;
        }
        if (parts.size() == 2 && !file)
            continue; // made with what it holds; an empty package below
        if (parts.size() == 1 || parts.size() > 3)
            continue;
        if (!file) {
            input.Byte(2).Byte(0xFF).Chunk(parts.at(0)).Byte(0xFF).Chunk(parts.at(1));
            continue;
        }
        input.Byte(parts.size() == 2 ? 3 : 0).Byte(0xFF).Chunk(parts.at(0));
        if (parts.size() == 3)
            input.Byte(0xFF).Chunk(parts.at(1));
        input.Byte(0xFF).Chunk(parts.last());
        const qsizetype record = records.indexOf(content);
        if (record >= 0)
            input.Byte(quint8(record)).Byte(0);
        else
            input.Byte(0x80).U16(quint16(content.size())).Bytes(content);
    }
    return input.Data();
}

ContentFolder* FolderNamed(ContentFolder* folder, const QString& name)
{
    for (int i = 0; i < folder->ChildCount(); ++i) {
        if (folder->Child(i)->GetName() == name)
            return qobject_cast<ContentFolder*>(folder->Child(i));
    }
    fuzz::Require(false, "a seed folder is there");
    return nullptr;
}

// Adds images made from records to `folder`: (record, name, address, Mosavra number).
void AddImages(ContentFolder* folder, const QList<std::tuple<int, QString, int, quint16>>& images)
{
    QList<ContentBase*> items;
    for (const auto& [record, name, address, id] : images) {
        Content* image = ImageFromRecord(record).release();
        image->SetName(name);
        image->SetAddress(address);
        image->SetMosavraID(id);
        items.append(image);
    }
    Outcome outcome;
    fuzz::Require(folder->AddChild(items, &outcome) && outcome.finished == FeedbackSuccess, "seed images are added",
                  outcome.errors.join(QLatin1Char(';')));
}

// The empty scratch folder a seed library is written into.
QString EmptySeedFolder()
{
    const QString dir = fuzz::ScratchPath(QStringLiteral("seed"));
    QDir().mkpath(dir);
    fuzz::RemoveBelow(dir);
    return dir;
}

// The seed library the library wrote into `dir` (its nodes gone), once `hostile` has laid
// out what another program adds; `dir` is emptied again.
fuzz::Disk SeedDisk(const QString& dir, const std::function<void(const QByteArray& dir)>& hostile)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (hostile)
        hostile(QFile::encodeName(dir));
    const fuzz::Disk disk = fuzz::TakeDisk(dir);
    fuzz::RemoveBelow(dir);
    return disk;
}

// A user library written by the library itself: the first family's package "P" with the
// folder "F" at 41 holding "a" at 7 and "b" at 8, the second family's package "Q" with "G" at
// 42 holding "Sky" at 3; then `hostile` lays out what another program adds.
fuzz::Disk UserLibrary(const std::function<void(const QByteArray& dir)>& hostile = {})
{
    const QString dir = EmptySeedFolder();
    {
        ContentLibraryRoot root(dir);
        Outcome outcome;
        fuzz::Require(root.CreateFolder(QStringLiteral("P"), 0, 0, &outcome) && root.CreateFolder(QStringLiteral("Q"), 0, 1, &outcome),
                      "seed packages are made", outcome.errors.join(QLatin1Char(';')));
        ContentFolder* p = FolderNamed(&root, QStringLiteral("P"));
        ContentFolder* q = FolderNamed(&root, QStringLiteral("Q"));
        fuzz::Require(p->CreateFolder(QStringLiteral("F"), 41, 0, &outcome) && q->CreateFolder(QStringLiteral("G"), 42, 0, &outcome),
                      "seed folders are made", outcome.errors.join(QLatin1Char(';')));
        AddImages(FolderNamed(p, QStringLiteral("F")), {{0, QStringLiteral("a"), 7, 0}, {1, QStringLiteral("b"), 8, 0}});
        AddImages(FolderNamed(q, QStringLiteral("G")), {{2, QStringLiteral("Sky"), 3, 0}});
    }
    return SeedDisk(dir, hostile);
}

// A Mosavra library written by the library itself: the collage "Wall" at 7 in "BREVANT",
// its images for the fixtures 3 and 7; then `hostile`.
fuzz::Disk MosavraLibrary(const std::function<void(const QByteArray& dir)>& hostile = {})
{
    const QString dir = EmptySeedFolder();
    {
        MosavraContentLibraryRoot root(dir);
        QList<Content*> images;
        for (const quint16 id : {quint16(3), quint16(7)}) {
            images.append(ImageFromRecord(id == 3 ? 0 : 1).release());
            images.last()->SetMosavraID(id);
        }
        Outcome outcome;
        fuzz::Require(root.Package(0)->CreateFolder(QStringLiteral("Wall"), 7, images, &outcome), "a seed collage is made",
                      outcome.errors.join(QLatin1Char(';')));
    }
    return SeedDisk(dir, hostile);
}

QByteArray Config(const QByteArray& policy, const QList<QByteArray>& lines)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objects policy=\"" + policy + "\">\n    " + lines.join("\n    ")
           + "\n</objects>\n";
}

} // namespace

void WriteSeeds()
{
    const QByteArray brevantFolder = "BREVANTContentFolderPolicy";
    // Places of the user library: 0 the root, 1 "P", 2 "P/F", 3 "Q", 4 "Q/G"; of the Mosavra
    // library: 0 the root, 1 "BREVANT", 2 "BREVANT/Wall", 3 "Cindral".
    const auto seed = [](const char* name, bool mosavra, Change change, const fuzz::Disk& disk) {
        fuzz::Seed(QString::fromLatin1(name), Encode(mosavra, change, disk));
    };
    seed("written-rename", false, {0, 2, 0, 0, 0, QStringLiteral("c")}, UserLibrary());
    seed("written-readdress", false, {1, 2, 1, 0, 9, {}}, UserLibrary());
    seed("written-remove", false, {3, 2, 0, 0, 0, {}}, UserLibrary());
    seed("written-new-folder", false, {4, 1, 0, 0, 43, QStringLiteral("H")}, UserLibrary());
    seed("written-add-copy", false, {5, 2, 0, 1, 12, QStringLiteral("a")}, UserLibrary());
    seed("written-move", false, {6, 4, 0, 2, 0, {}}, UserLibrary());
    seed("written-rename-folder", false, {0, 1, 0, 0, 0, QStringLiteral("G")}, UserLibrary());
    // A damaged "a.BVI" at 7 beside "a.bvi" at 8; "a.bvi" renamed.
    seed("case-twins", false, {0, 2, 0, 0, 0, QStringLiteral("c")}, UserLibrary([&](const QByteArray& dir) {
             WriteRaw(dir + "/P/F/a.BVI", records.at(0).left(900));
             WriteRaw(dir + "/P/F/config.xml", Config(brevantFolder, {R"(<content name="a" address="7"/>)",
                                                                      R"(<content name="a" address="8"/>)",
                                                                      R"(<content name="b" address="9"/>)"}));
         }));
    // A damaged "Sky.bvi" at 3 beside "Sky.cdli" at 4; "Sky.cdli" readdressed.
    seed("sky-twins", false, {1, 4, 1, 0, 5, {}}, UserLibrary([&](const QByteArray& dir) {
             QByteArray damaged = records.at(0);
             damaged[0] = 2;
             WriteRaw(dir + "/Q/G/Sky.bvi", damaged);
             WriteRaw(dir + "/Q/G/config.xml", Config("CINDRALContentFolderPolicy", {R"(<content name="Sky" address="3"/>)",
                                                                                   R"(<content name="Sky" address="4"/>)"}));
         }));
    // A file named with a leading '.', at 9; another item readdressed.
    seed("hidden-file", false, {1, 2, 1, 0, 10, {}}, UserLibrary([&](const QByteArray& dir) {
             WriteRaw(dir + "/P/F/.a.bvi", records.at(0));
             WriteRaw(dir + "/P/F/config.xml", Config(brevantFolder, {R"(<content name="a" address="7"/>)",
                                                                      R"(<content name="b" address="8"/>)",
                                                                      R"(<content name=".a" address="9"/>)"}));
         }));
    // The second family's image under the first family's extension.
    seed("other-family", false, {1, 2, 2, 0, 12, {}}, UserLibrary([&](const QByteArray& dir) {
             WriteRaw(dir + "/P/F/w.bvi", records.at(2));
         }));
    // A file whose name is not UTF-8.
    seed("name-not-utf8", false, {0, 2, 1, 0, 0, QStringLiteral("c")}, UserLibrary([&](const QByteArray& dir) {
             WriteRaw(dir + "/P/F/a\xff.bvi", records.at(0));
         }));
    // A config.xml cut short: the folder is read, not written over.
    seed("config-cut", false, {0, 2, 0, 0, 0, QStringLiteral("c")}, UserLibrary([&](const QByteArray& dir) {
             WriteRaw(dir + "/P/F/config.xml", Config(brevantFolder, {R"(<content name="a" address="7"/>)"}).left(90));
         }));
    // New names starting with '.'.
    seed("new-hidden-folder", false, {4, 1, 0, 0, 44, QStringLiteral(".G")}, UserLibrary());
    seed("rename-hidden", false, {0, 2, 0, 0, 0, QStringLiteral(".a")}, UserLibrary());
    // The Mosavra library: a collage readdressed, renamed, added to; one image of the other
    // family under the first family's extension and one damaged.
    // Another program's work first: each kind of step, before each kind of change.
    for (quint8 step = 0; step < 7; ++step) {
        for (quint8 operation = 0; operation < 7; ++operation) {
            const QByteArray steps = QByteArray(1, char(step)) + QByteArray("\x01\x02\x03\x04\x05\x06\x07", 7);
            fuzz::Seed(QStringLiteral("other-%1-then-%2").arg(step).arg(operation),
                       Encode(false, {operation, 2, 0, 1, 9, QStringLiteral("c")}, UserLibrary(), steps));
        }
    }
    seed("mosavra-readdress", true, {1, 1, 0, 0, 8, {}}, MosavraLibrary());
    seed("mosavra-rename", true, {0, 1, 0, 0, 0, QStringLiteral("Night")}, MosavraLibrary());
    seed("mosavra-add", true, {5, 2, 0, 0x81, 0, QStringLiteral("Wall_9")}, MosavraLibrary());
    seed("mosavra-other-family", true, {1, 1, 0, 0, 8, {}}, MosavraLibrary([&](const QByteArray& dir) {
             WriteRaw(dir + "/BREVANT/Wall/Wall_9.bvi", records.at(2));
             WriteRaw(dir + "/BREVANT/Wall/Wall_5.bvi", records.at(0).left(800));
             WriteRaw(dir + "/BREVANT/Wall/config.xml",
                      Config("BREVANTMOSAVRAContentFolderPolicy",
                             {R"(<content name="Wall_3" mosavraID="3" address="7"/>)",
                              R"(<content name="Wall_5" mosavraID="5" address="7"/>)",
                              R"(<content name="Wall_7" mosavraID="7" address="7"/>)",
                              R"(<content name="Wall_9" mosavraID="9" address="7"/>)"}));
         }));
}

void Setup()
{
    records = {
        Record<BrevantImage>(QStringLiteral("a"), 1, 1),
        Record<BrevantImage>(QString(), 3, 2),
        Record<CindralImage>(QStringLiteral("Sky"), 2, 3),
        Record<CindralImage>(QStringLiteral("none"), 0, 4),
        Record<CindralImage>(QStringLiteral("b"), 1, 5),
    };
    records.append(ShortFrames(Record<BrevantImage>(QStringLiteral("old"), 2, 6)));
}

void Run(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const quint8 flags = input.Byte();
    const bool mosavra = flags & 1;
    Change change;
    change.operation = input.Byte();
    change.node = input.Byte();
    change.child = input.Byte();
    change.other = input.Byte();
    change.address = input.Byte();
    change.name = NewName(input);
    std::optional<QByteArray> otherProgram;
    if (flags & 2)
        otherProgram = input.Chunk();
    fuzz::ClearScratch();
    const QString dir = fuzz::ScratchPath(mosavra ? QStringLiteral("mos") : QStringLiteral("lib"));
    LayOut(input, QFile::encodeName(dir), mosavra);
    if (mosavra)
        Check<MosavraContentLibraryRoot>(dir, change, otherProgram);
    else
        Check<ContentLibraryRoot>(dir, change, otherProgram);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace fuzz_target

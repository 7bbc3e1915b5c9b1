#include "library/config/ConfigHandler.h"

#include "content/policies/PolicyBase.h"
#include "library/config/ConfigFile.h"
#include "library/config/StoreHold.h"

#include <QXmlStreamReader>

namespace LibraryConfig {
namespace {

// The highest address a node may carry: fixtures number their folders and files in one byte.
constexpr int kMaxAddress = 255;

// Reads a whole file of at most kMaxFileSize bytes.
ArchiveResult ReadBounded(const QString& path, QByteArray* bytes)
{
    // Only a regular file (or package member): a device or pipe of that name would never end.
    if (!FileLayer::IsFile(path))
        return ArchiveResult::Failure(QStringLiteral("\"%1\" was not found").arg(path));
    FileLayer::File file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ArchiveResult::Failure(file.errorString());
    QByteArray data;
    char chunk[16384];
    while (true) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            return ArchiveResult::Failure(QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
        if (got == 0)
            break;
        if (data.size() + got > kMaxFileSize)
            return ArchiveResult::Failure(
                QStringLiteral("\"%1\" is larger than a configuration file may be (%2 bytes)").arg(path).arg(kMaxFileSize));
        data.append(chunk, got);
    }
    *bytes = std::move(data);
    return ArchiveResult::Success();
}

// The file as stored: the document a StoreHold keeps for the folder, else the file on disk.
ArchiveResult ReadStored(const FileLayer::Dir& dir, QByteArray* bytes)
{
    const QString path = dir.absoluteFilePath(kFileName);
    const std::optional<Document> held = StoreHold::Held(dir.absolutePath());
    if (!held)
        return ReadBounded(path, bytes);
    if (held->entries.isEmpty() && held->form != Form::Package)
        return ArchiveResult::Failure(QStringLiteral("\"%1\" was not found").arg(path));
    return ToXml(*held, bytes);
}

int AddressValue(QStringView text)
{
    bool ok = false;
    const int address = text.toInt(&ok, 10);
    return ok && address >= 0 && address <= kMaxAddress ? address : 0;
}

} // namespace

ArchiveResult ReadConfigBytes(const FileLayer::Dir& dir, QByteArray* bytes)
{
    return ReadStored(dir, bytes);
}

ArchiveResult ReadConfig(const FileLayer::Dir& dir, ElementHandler& handler)
{
    QByteArray bytes;
    const ArchiveResult read = ReadStored(dir, &bytes);
    if (!read)
        return read;
    return ParseConfig(bytes, dir.absoluteFilePath(kFileName), handler);
}

ArchiveResult ParseConfig(const QByteArray& bytes, const QString& path, ElementHandler& handler)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            handler.StartElement(reader.qualifiedName(), reader.attributes());
    }
    handler.Finish();
    if (reader.hasError())
        return ArchiveResult::Failure(QStringLiteral("\"%1\" is not a well-formed configuration file: %2 (line %3, column %4)")
                                          .arg(path, reader.errorString())
                                          .arg(reader.lineNumber())
                                          .arg(reader.columnNumber()));
    return ArchiveResult::Success();
}

bool HasConfig(const FileLayer::Dir& dir)
{
    if (const std::optional<Document> held = StoreHold::Held(dir.absolutePath()))
        return !held->entries.isEmpty() || held->form == Form::Package;
    return FileLayer::Exists(dir.absoluteFilePath(kFileName));
}

template <class Self>
ConfigElementRules<Self>::ConfigElementRules(PolicyFolderT<Self>* node, int* version, QList<Entry>* unmatched)
    : node_(node), version_(version), unmatched_(unmatched)
{
}

template <class Self>
void ConfigElementRules<Self>::StartElement(QStringView qualifiedName, const QXmlStreamAttributes& attributes)
{
    if (!node_)
        return;
    if (qualifiedName == u"objects") {
        // A root's policy is its own, never its file's: a root writes none, and a foreign
        // one would leave the root's packages without their families.
        const QString policy = attributes.value(QLatin1StringView("policy")).toString();
        if (!policy.isEmpty() && !version_)
            tookOwnPolicy_ = ApplyPolicy(node_, policy);
        const QStringView version = attributes.value(QLatin1StringView("version"));
        if (!version.isEmpty() && version_)
            *version_ = version.toInt(nullptr, 10);
    } else if (qualifiedName == u"package" || qualifiedName == u"folder" || qualifiedName == u"content") {
        Element element;
        element.entry.name = attributes.value(QLatin1StringView("name")).toString();
        element.entry.address = AddressValue(attributes.value(QLatin1StringView("address")));
        element.entry.mosavraId = attributes.value(QLatin1StringView("mosavraID")).toUShort(nullptr, 10);
        element.policy = attributes.value(QLatin1StringView("policy")).toString();
        if (ContentBase* child = ChildFor(element.entry.name, Qt::CaseSensitive, exact_, {})) {
            exact_.insert(child);
            ApplyTo(child, element);
        } else {
            deferred_.append(element);
        }
    }
}

template <class Self>
void ConfigElementRules<Self>::Finish()
{
    if (!node_)
        return;
    // Only now is it known which children have elements of their exact name: those keep
    // what their own elements say.
    for (const Element& element : std::as_const(deferred_)) {
        if (ContentBase* child = ChildFor(element.entry.name, Qt::CaseInsensitive, folded_, exact_)) {
            folded_.insert(child);
            ApplyTo(child, element);
        } else if (unmatched_) {
            unmatched_->append(element.entry);
        }
    }
    deferred_.clear();
}

template <class Self>
ContentBase* ConfigElementRules<Self>::ChildFor(const QString& name, Qt::CaseSensitivity cs,
                                                const QSet<const ContentBase*>& configured,
                                                const QSet<const ContentBase*>& skip)
{
    // A folder's file names each of its children: looked up by name rather than compared
    // with every child for every line.
    if (!indexed_) {
        indexed_ = true;
        if (!childrenGiven_) {
            for (int i = 0; i < node_->ChildCount(); ++i)
                children_.append(node_->Child(i));
        }
        for (ContentBase* child : std::as_const(children_)) {
            const QString childName = child->GetName();
            byName_[childName].append(child);
            byFoldedName_[childName.toCaseFolded()].append(child);
        }
    }
    const QList<ContentBase*> named =
        cs == Qt::CaseSensitive ? byName_.value(name) : byFoldedName_.value(name.toCaseFolded());
    ContentBase* first = nullptr;
    for (ContentBase* child : named) {
        if (skip.contains(child))
            continue;
        if (!configured.contains(child))
            return child;
        if (!first)
            first = child;
    }
    return first;
}

template <class Self>
bool ConfigElementRules<Self>::ApplyPolicy(PolicyFolderT<Self>* folder, const QString& className)
{
    PolicyBase* policy = PolicyRegistry::Find(className);
    if (!policy)
        return false;
    // A policy that names no policy for sub-folders would leave them with none at all.
    PolicyBase* childPolicy = policy->NewChildPolicy(folder, 0);
    if (!childPolicy)
        return false;
    folder->SetPolicy(policy, false);
    folder->SetChildrenPolicy(childPolicy, true);
    return true;
}

template <class Self>
void ConfigElementRules<Self>::ApplyTo(ContentBase* child, const Element& element)
{
    child->SetAddress(element.entry.address);
    child->SetMosavraID(element.entry.mosavraId);
    if (!element.policy.isEmpty()) {
        if (auto* folder = qobject_cast<Self*>(child))
            ApplyPolicy(folder, element.policy);
    }
}

template class ConfigElementRules<ContentPolicyFolder>;
template class ConfigElementRules<MosavraContentPolicyFolder>;

} // namespace LibraryConfig

#include "library/common/NodeConfig.h"

#include "library/config/StoreHold.h"

#include <QHash>

namespace NodeConfig {
namespace {

// Hands the elements on to `rules`, each that names a fitted entry renamed after its node.
class FittedNames : public LibraryConfig::ElementHandler
{
public:
    FittedNames(LibraryConfig::ElementHandler& rules, const QList<LibraryEntries::Fitting>& fittings)
        : rules_(rules)
    {
        for (const LibraryEntries::Fitting& fitting : fittings) {
            exact_.insert(fitting.key, fitting.name);
            folded_.insert(fitting.key.toCaseFolded(), fitting.name);
        }
    }

    void StartElement(QStringView qualifiedName, const QXmlStreamAttributes& attributes) override
    {
        const QString name = attributes.value(QLatin1StringView("name")).toString();
        const QString fitted = exact_.value(name, folded_.value(name.toCaseFolded()));
        if (fitted.isEmpty()) {
            rules_.StartElement(qualifiedName, attributes);
            return;
        }
        QXmlStreamAttributes renamed;
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.qualifiedName() != u"name")
                renamed.append(attribute);
        }
        renamed.append(QStringLiteral("name"), fitted);
        rules_.StartElement(qualifiedName, renamed);
    }
    // The rules apply what only the whole file tells (the lines matched without regard to
    // case) at its end.
    void Finish() override { rules_.Finish(); }

private:
    LibraryConfig::ElementHandler& rules_;
    QHash<QString, QString> exact_;
    QHash<QString, QString> folded_;
};

} // namespace

ArchiveResult ReadFitted(const FileLayer::Dir& dir, LibraryConfig::ElementHandler& rules,
                         const QList<LibraryEntries::Fitting>& fittings)
{
    FittedNames renaming(rules, fittings);
    return LibraryConfig::ReadConfig(dir, renaming);
}

ArchiveResult ParseFitted(const QByteArray& bytes, const QString& path, LibraryConfig::ElementHandler& rules,
                          const QList<LibraryEntries::Fitting>& fittings)
{
    FittedNames renaming(rules, fittings);
    return LibraryConfig::ParseConfig(bytes, path, renaming);
}

FileBefore ConfigBefore(const FileLayer::Dir& dir)
{
    FileBefore before;
    before.onDisk = !FileLayer::IsPackagePath(dir.path()) && !LibraryConfig::StoreHold::Held(dir.absolutePath());
    if (!before.onDisk)
        return before;
    const QString path = dir.absoluteFilePath(LibraryConfig::kFileName);
    if (!FileLayer::IsFile(path))
        return before;
    const FileLayer::WholeFile whole = FileLayer::ReadWhole(path, LibraryConfig::kMaxFileSize);
    // A file that cannot be read back cannot be put back: it is written anew then.
    if (!whole.Read())
        before.onDisk = false;
    else
        before.bytes = whole.bytes;
    return before;
}

ArchiveResult PutBack(const FileLayer::Dir& dir, const FileBefore& before)
{
    const QString path = dir.absoluteFilePath(LibraryConfig::kFileName);
    if (!before.bytes) {
        QString reason;
        if (FileLayer::Exists(path) && !FileLayer::Remove(path, &reason))
            return ArchiveResult::Failure(LibraryNode::WithReason(QStringLiteral("\"%1\" could not be removed").arg(path), reason));
        return ArchiveResult::Success();
    }
    FileLayer::File file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ArchiveResult::Failure(file.errorString());
    file.write(*before.bytes);
    return file.Close();
}

void Warn(const ArchiveResult& saved)
{
    if (!saved)
        qWarning("%s", qPrintable(saved.Message()));
}

} // namespace NodeConfig

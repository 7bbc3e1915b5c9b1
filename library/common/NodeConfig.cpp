#include "library/common/NodeConfig.h"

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

void Warn(const ArchiveResult& saved)
{
    if (!saved)
        qWarning("%s", qPrintable(saved.Message()));
}

} // namespace NodeConfig

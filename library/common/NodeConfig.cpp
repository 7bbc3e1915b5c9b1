/*
 * Reads and writes a node's config.xml. FittedNames sits in front of a rules handler and renames
 * the elements that name a fitted entry before the rules see them. ReadFitted and ParseFitted wrap
 * a read or a parse in it. StoreChecked writes a file only while it still matches the version the
 * node last knew. When another program changed it, StoreChecked merges the last known version,
 * this change and the file found on disk, then tries again, for at most four attempts. The version
 * that was written is handed back through `known`.
 */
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
        // Each fitting is indexed twice, as given and case-folded; a later fitting with the same
        // key overwrites an earlier one.
        for (const LibraryEntries::Fitting& fitting : fittings) {
            exact_.insert(fitting.key, fitting.name);
            folded_.insert(fitting.key.toCaseFolded(), fitting.name);
        }
    }

    void StartElement(QStringView qualifiedName, const QXmlStreamAttributes& attributes) override
    {
        const QString name = attributes.value(QLatin1StringView("name")).toString();
        // An exact match wins; otherwise the case-folded one is used, so "Logo" finds a fitting
        // keyed "logo".
        const QString fitted = exact_.value(name, folded_.value(name.toCaseFolded()));
        // An element that matches no fitting reaches the rules as it is.
        if (fitted.isEmpty()) {
            rules_.StartElement(qualifiedName, attributes);
            return;
        }
        QXmlStreamAttributes renamed;
        // Every existing name attribute is dropped and the fitted one is appended last, so the
        // element carries exactly one name.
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
    // The renaming handler lives only for this call and holds `rules` by reference.
    FittedNames renaming(rules, fittings);
    return LibraryConfig::ReadConfig(dir, renaming);
}

ArchiveResult ParseFitted(const QByteArray& bytes, const QString& path, LibraryConfig::ElementHandler& rules,
                          const QList<LibraryEntries::Fitting>& fittings)
{
    FittedNames renaming(rules, fittings);
    return LibraryConfig::ParseConfig(bytes, path, renaming);
}

bool OnDisk(const FileLayer::Dir& dir)
{
    // A directory inside a package path, or one covered by a StoreHold, counts as not on disk.
    return !FileLayer::IsPackagePath(dir.path()) && !LibraryConfig::StoreHold::Covering(dir.absolutePath());
}

ArchiveResult StoreChecked(const FileLayer::Dir& dir, LibraryConfig::Document document,
                           std::optional<DiskDoor::Version>& known, DiskDoor::Version* replaced, bool* changed)
{
    // Another program that keeps writing the file meanwhile is given this many turns.
    constexpr int kAttempts = 4;
    const QString path = dir.absoluteFilePath(LibraryConfig::kFileName);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A node without children has no file; a package's file names its family.
        const bool removes = document.entries.isEmpty() && document.form != LibraryConfig::Form::Package;
        std::optional<QByteArray> bytes;
        if (!removes) {
            bytes.emplace();
            // A document that cannot be encoded ends the store at once, with no write and no
            // retry.
            if (const ArchiveResult encoded = LibraryConfig::ToXml(document, &*bytes); !encoded)
                return encoded;
        }
        // A node that has not read its file yet plans from what is there.
        const DiskDoor::Version expected = known ? *known : DiskDoor::Read(path, LibraryConfig::kMaxFileSize).version;
        DiskDoor::Found found;
        // The file is replaced only if it still holds `expected`; it is written with no bytes when
        // it is to be removed.
        const DiskDoor::Outcome written =
            DiskDoor::ReplaceIfUnchanged(path, bytes, expected, LibraryConfig::kMaxFileSize, &found);
        // `replaced` gets the version the write planned from, and `known` gets what is now there
        // (no bytes after a removal).
        if (written) {
            *replaced = expected;
            known = DiskDoor::Version{bytes};
            return ArchiveResult::Success();
        }
        // Only a change made by another program is retried; any other failure ends the store.
        if (written.GetKind() != DiskDoor::Outcome::Kind::Changed)
            return ArchiveResult::Failure(written.Message());
        *changed = true;
        // `changed` is already set, so the caller learns of the other program's work even when
        // this store fails.
        if (!found.failure.isEmpty()) {
            return ArchiveResult::Failure(
                QStringLiteral("%1 was changed by another program, and can't be read: %2").arg(written.Message(), found.failure));
        }
        // The base of the three-way merge is the version this write planned from; a base that
        // cannot be parsed is taken as an empty document of the same form.
        const std::optional<LibraryConfig::Document> last =
            LibraryConfig::Parse(expected.bytes.value_or(QByteArray()), document.form);
        // A file that is gone from disk counts as an empty document.
        const std::optional<LibraryConfig::Document> onDisk =
            found.version.bytes ? LibraryConfig::Parse(*found.version.bytes, document.form)
                                : std::optional<LibraryConfig::Document>(LibraryConfig::Document{document.form, {}, {}});
        if (!onDisk) {
            return ArchiveResult::Failure(
                QStringLiteral("\"%1\" was changed by another program into a file that is not well-formed: it is left as it is")
                    .arg(path));
        }
        // Merge gives no document when this change and the other program's change touch the same
        // lines.
        const std::optional<LibraryConfig::Document> merged =
            LibraryConfig::Merge(last.value_or(LibraryConfig::Document{document.form, {}, {}}), document, *onDisk);
        if (!merged) {
            return ArchiveResult::Failure(
                QStringLiteral("\"%1\" was changed by another program where this change writes: it is left as it is")
                    .arg(path));
        }
        qInfo("\"%s\" was changed by another program: its lines this change does not write are kept as they are",
              qPrintable(path));
        // The next attempt writes the merged document and expects the found version. For example,
        // a write planned on V1 that meets V2 merges and then expects V2; if a V3 keeps coming,
        // the store fails after four attempts.
        document = *merged;
        known = found.version;
    }
    // Reached only when every attempt met a file that another program had changed.
    return ArchiveResult::Failure(QStringLiteral("\"%1\" kept changing while it was written").arg(path));
}

void Warn(const ArchiveResult& saved)
{
    // A successful save says nothing; only a failure goes to the warning output.
    if (!saved)
        qWarning("%s", qPrintable(saved.Message()));
}

} // namespace NodeConfig

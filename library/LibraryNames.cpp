#include "library/LibraryNames.h"

#include "content/ContentBase.h"
#include "content/policies/ContentPolicy.h"
#include "library/archive/FileLayer.h"
#include "library/config/ConfigFile.h"

namespace LibraryNames {

QString Problem(const QString& name)
{
    // The file layer's own rule first: the one every name from outside passes on its way
    // into a path.
    const ArchiveResult usable = FileLayer::CheckName(name);
    if (!usable)
        return usable.Message();
    // A blank row in the tree, and a file name that shows as none.
    if (name.trimmed().isEmpty())
        return QStringLiteral("\"%1\" can't be used as a name: it holds nothing but spaces").arg(name);
    // The library lists neither hidden files nor hidden folders: a node of such a name
    // would be gone at the next start, its file and address left behind.
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("\"%1\" can't be used as a name: a name starting with '.' is hidden, and the library "
                              "doesn't list it").arg(name);
    // The directory's own configuration file would be taken, or lost under a folder.
    if (name.compare(LibraryConfig::kFileName, Qt::CaseInsensitive) == 0)
        return QStringLiteral("\"%1\" can't be used as a name: it is the name of a folder's own file").arg(name);
    // config.xml names every child, and XML holds no control characters (tab and line
    // breaks would come back as blanks).
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("A name can't hold control characters");
    }
    if (!LibraryConfig::XmlCanHold(name))
        return QStringLiteral("A name can't hold half a character or a noncharacter");
    return QString();
}

QString Kept(const QString& name)
{
    return ContentBase::CutName(name);
}

bool KeptWhole(const QString& name)
{
    return Kept(name) == name && Problem(name).isEmpty();
}

namespace {

// Whether the code point `c` may stand in a name: no path separator, no control character,
// no noncharacter (what config.xml cannot hold).
bool Holdable(char32_t c)
{
    if (c == u'/' || c == u'\\')
        return false;
    if (QChar::category(c) == QChar::Other_Control)
        return false;
    return !QChar::isNonCharacter(c) && !QChar::isSurrogate(c);
}

} // namespace

QString Fitted(const QString& name)
{
    QString fitted;
    fitted.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, name.at(i + 1));
            if (Holdable(code)) {
                fitted += c;
                fitted += name.at(i + 1);
            } else {
                fitted += u'_';
            }
            ++i;
            continue;
        }
        fitted += Holdable(c.unicode()) ? c : QChar(u'_');
    }
    // A hidden name would not be listed: its leading '.' gives way.
    if (fitted.startsWith(QLatin1Char('.')))
        fitted[0] = QLatin1Char('_');
    fitted = Kept(fitted);
    if (fitted.trimmed().isEmpty())
        return QString();
    // What is left to refuse is the name as a whole: a '_' in front changes that.
    if (!Problem(fitted).isEmpty())
        fitted = Kept(QLatin1Char('_') + fitted);
    return Problem(fitted).isEmpty() ? fitted : QString();
}

QStringList ScanNames(const QStringList& names, bool fitting)
{
    // Inside an archive a name is taken as it is only when fitting leaves it so (a name of
    // blanks alone is kept on disk, but nothing of it is left to fit).
    const auto whole = [fitting](const QString& name) { return KeptWhole(name) && (!fitting || Fitted(name) == name); };
    QStringList taken;
    for (const QString& name : names) {
        if (whole(name))
            taken.append(name);
    }
    QStringList scanned;
    for (const QString& name : names) {
        if (whole(name) || !fitting) {
            scanned.append(whole(name) ? name : QString());
            continue;
        }
        const QString fitted = Fitted(name);
        QString unique = fitted;
        for (int number = 2; !unique.isEmpty() && taken.contains(unique); ++number)
            unique = NumberedName(fitted, number);
        taken.append(unique);
        scanned.append(unique);
    }
    return scanned;
}

QString ScanRefusal(const QString& name, bool fitting)
{
    if (fitting)
        return QStringLiteral("no name is left of it for the library to keep");
    const QString problem = Problem(name);
    if (!problem.isEmpty())
        return problem;
    return QStringLiteral("a name can't be longer than %1 characters").arg(ContentBase::kMaxNameLength);
}

} // namespace LibraryNames

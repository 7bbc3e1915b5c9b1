/*
 * Splits names that run through a package archive into the archive's own path and a normalised
 * member path, and answers path questions about members: their parts, direct children, containment
 * and wildcard matches. PathParts is the base of the rest: it splits on either slash and drops
 * empty and "." parts. NormalizeMemberPath builds on it and refuses "..", and SplitPackagePath
 * uses that for whatever follows the package extension. Wildcard patterns are compiled once into a
 * WildcardMatcher, which compares plain "*suffix" patterns directly and turns the others into
 * anchored, case-insensitive regular expressions.
 */
#include "library/archive/ArchivePaths.h"

#include <QDir>

#include <algorithm>

namespace ArchivePaths {
namespace {

// "prefix:rest" with a registered search-path prefix, which QDir resolves elsewhere.
bool IsSearchPathName(const QString& name)
{
    const qsizetype colon = name.indexOf(u':');
    // A prefix needs at least two characters, so a one-letter drive name such as "C:" is never
    // taken for a search path.
    return colon >= 2 && !QDir::searchPaths(name.left(colon)).isEmpty();
}

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// The regular expression for one fnmatch-style pattern, anchored at both ends.
QString WildcardToRegularExpression(const QString& pattern)
{
    QString rx;
    rx.reserve(pattern.size() * 2 + 8);
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*') {
            rx += QLatin1StringView(".*");
        } else if (c == u'?') {
            rx += u'.';
        } else if (c == u'\\' && i + 1 < n) {
            // A backslash quotes the next character; a backslash that ends the pattern falls to
            // the last branch and stands for itself.
            rx += QRegularExpression::escape(QString(pattern.at(++i)));
        } else if (c == u'[') {
            // A set runs to the first ']' that is not its first member; without one the
            // '[' stands for itself, as fnmatch has it.
            qsizetype j = i + 1;
            if (j < n && (pattern.at(j) == u'!' || pattern.at(j) == u'^'))
                ++j;
            // A ']' right after "[" or "[!" is a member of the set, so "[]a]" matches ']' or 'a'.
            if (j < n && pattern.at(j) == u']')
                ++j;
            while (j < n && pattern.at(j) != u']')
                ++j;
            if (j >= n) {
                rx += QRegularExpression::escape(QString(c));
                continue;
            }
            qsizetype k = i + 1;
            QString set = QStringLiteral("[");
            // Safe to read: a closing ']' was found at j < n, so k = i + 1 lies inside the
            // pattern.
            if (pattern.at(k) == u'!' || pattern.at(k) == u'^') {
                set += u'^';
                ++k;
            }
            const qsizetype first = k;
            for (; k < j; ++k) {
                const QChar m = pattern.at(k);
                // A '-' between two members makes a range ("[a-c]" stays "[a-c]"); a '-' first or
                // last in the set is quoted and literal ("[-a]" becomes "[\-a]").
                if (m == u'-' && k > first && k + 1 < j) {
                    set += u'-';
                } else {
                    // Punctuation is quoted so that none is special to the regular
                    // expression; letters and digits must not be ("\\b" is an escape).
                    if (!m.isLetterOrNumber())
                        set += u'\\';
                    set += m;
                }
            }
            set += u']';
            rx += set;
            // The loop's ++i then steps past the closing ']'.
            i = j;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    // Anchored, so the whole text must match, not just a part of it.
    return QRegularExpression::anchoredPattern(rx);
}

} // namespace

QString ShownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A kept byte is a low surrogate of its own: one after a high surrogate is half of
        // a character.
        const bool kept = c >= kKeptByteBase + 0x80 && c <= kKeptByteBase + 0xFF &&
                          (i == 0 || !text.at(i - 1).isHighSurrogate());
        // A kept byte at kKeptByteBase + 0xE9 is shown as "\xE9"; every other character is copied
        // as it is.
        if (kept)
            shown += QLatin1StringView("\\x") + QString::number(unsigned(c - kKeptByteBase), 16).toUpper();
        else
            shown += text.at(i);
    }
    return shown;
}

const QStringList& PackageExtensions()
{
    static const QStringList extensions = {
        QStringLiteral(".qelpkg"),
        QStringLiteral(".qrvpkg"),
        QStringLiteral(".brevantcollage"),
        QStringLiteral(".cindralcollage"),
    };
    return extensions;
}

bool HasDecodePrefix(const QString& name)
{
    return name.startsWith(kDecodePrefix);
}

QString StripDecodePrefix(const QString& name)
{
    return HasDecodePrefix(name) ? name.mid(kDecodePrefix.size()) : name;
}

QStringList PathParts(const QString& path)
{
    QStringList parts;
    qsizetype start = 0;
    const qsizetype n = path.size();
    // Running to i == n flushes the last part, so "a//./b\c" gives ["a", "b", "c"].
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || IsSeparator(path.at(i))) {
            if (i > start) {
                const QString part = path.mid(start, i - start);
                if (part != u".")
                    parts.append(part);
            }
            start = i + 1;
        }
    }
    return parts;
}

QString NormalizeMemberPath(const QString& path, bool* isValid)
{
    const QStringList parts = PathParts(path);
    // One ".." anywhere refuses the whole path; "" and "/" are valid and give the empty path,
    // which is the archive root.
    const bool valid = !parts.contains(QStringLiteral(".."));
    if (isValid)
        *isValid = valid;
    return valid ? parts.join(u'/') : QString();
}

std::optional<PackagePath> SplitPackagePath(const QString& name)
{
    for (const QString& extension : PackageExtensions()) {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = name.indexOf(extension, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype end = at + extension.size();
            // The extension must end the name or be followed by a separator, so in
            // "d/a.qelpkg.bak/b.qelpkg/c" the first hit is passed over and the archive is
            // "d/a.qelpkg.bak/b.qelpkg". Extensions are tried in list order, so one listed earlier
            // wins even if another occurs sooner in the name.
            if (end == name.size() || IsSeparator(name.at(end))) {
                PackagePath parts;
                parts.name = name;
                parts.extension = extension;
                parts.archivePath = name.left(end);
                // The prefix is looked for on the whole name and stripped only from the archive
                // path, which gives the file on disk.
                parts.decode = HasDecodePrefix(name);
                parts.archiveFile = StripDecodePrefix(parts.archivePath);
                bool valid = true;
                parts.innerPath = NormalizeMemberPath(name.mid(end), &valid);
                if (!valid)
                    return std::nullopt;
                return parts;
            }
            from = at + 1;
        }
    }
    return std::nullopt;
}

QString NameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("a name cannot be empty");
    if (name == u"." || name == u"..")
        return QStringLiteral("\"%1\" names a folder, not an entry in it").arg(name);
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return QStringLiteral("\"%1\" holds a path separator or a NUL character").arg(name);
    // Names that would resolve elsewhere (absolute, or "prefix:rest" with a registered search
    // path) are refused as well.
    if (QDir::isAbsolutePath(name) || IsSearchPathName(name))
        return QStringLiteral("\"%1\" names a place of its own").arg(name);
    return QString();
}

QString DirectChildName(const QString& memberPath, const QString& parentPath, Qt::CaseSensitivity cs)
{
    const QStringList path = PathParts(memberPath);
    const QStringList parent = PathParts(parentPath);
    // The member needs exactly one part more than the parent: "a/b/c" under "a/b" gives "c", but
    // under "a" gives an empty string.
    if (path.size() != parent.size() + 1)
        return QString();
    for (qsizetype i = 0; i < parent.size(); ++i) {
        if (path.at(i).compare(parent.at(i), cs) != 0)
            return QString();
    }
    return path.last();
}

bool IsAtOrBelow(const QString& memberPath, const QString& folderPath)
{
    // at() is in range because a longer string that starts with the folder has a character after
    // it; "ab" is not below "a" because that character is 'b'.
    return folderPath.isEmpty() || memberPath == folderPath ||
           (memberPath.startsWith(folderPath) && memberPath.at(folderPath.size()) == u'/');
}

WildcardMatcher::WildcardMatcher(const QStringList& patterns) : hasPatterns_(!patterns.isEmpty())
{
    for (const QString& pattern : patterns) {
        // "*.bvi" and its like, the filters of every listing of a library, need no regular
        // expression: a suffix of plain ASCII compares as the expression would.
        const QString suffix = pattern.mid(1);
        // "*.bvi" gives the suffix ".bvi"; a case-insensitive endsWith answers as the
        // case-insensitive expression would, since no character in it is special.
        const bool plainSuffix = pattern.startsWith(u'*') &&
                                 std::none_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
                                     return c.unicode() > 0x7F || c == u'*' || c == u'?' || c == u'[' || c == u'\\';
                                 });
        if (plainSuffix) {
            suffixes_.append(suffix);
            continue;
        }
        QRegularExpression rx(WildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
        // An invalid expression is dropped, yet hasPatterns_ stays true, so a list made only of
        // such patterns matches nothing.
        if (rx.isValid())
            patterns_.append(rx);
    }
}

bool WildcardMatcher::Matches(const QString& text) const
{
    // No patterns at all means every text matches.
    if (!hasPatterns_)
        return true;
    for (const QString& suffix : suffixes_) {
        if (text.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    for (const QRegularExpression& rx : patterns_) {
        if (rx.match(text).hasMatch())
            return true;
    }
    return false;
}

bool MatchesWildcard(const QString& pattern, const QString& text)
{
    // Compiles a new matcher on every call; keep a WildcardMatcher when matching many texts
    // against the same pattern.
    return WildcardMatcher(QStringList{pattern}).Matches(text);
}

} // namespace ArchivePaths

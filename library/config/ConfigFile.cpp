/*
 * Reads, writes and reconciles one node's config.xml. Parse turns a file's text into a Document.
 * WrittenEntries chooses and orders the entries a form writes, and ToXml encodes them once
 * CheckWritable has accepted every name and the policy. Merge combines a planned change with a
 * file that another program changed since it was read. Store removes the file for an empty
 * non-package document, hands the document to StoreHold, or encodes and writes it, in that order
 * of checks.
 */
#include "library/config/ConfigFile.h"

#include "library/config/StoreHold.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace LibraryConfig {
namespace {

// Package files list folders and root files list packages. Folder and Collage break out of the
// switch and reach the return below, so every enumerator is handled.
QString ChildElement(Form form)
{
    switch (form) {
    case Form::Package: return QStringLiteral("folder");
    case Form::Root: return QStringLiteral("package");
    case Form::Folder:
    case Form::Collage: break;
    }
    return QStringLiteral("content");
}

// `entries` with the entries of each name that several share in the order of their
// sources; every other entry keeps its place.
QList<Entry> InSourceOrder(QList<Entry> entries)
{
    // Maps each name to the indices it occupies. For example, [Sky(source b), Sun, Sky(source a)]
    // gives Sky → {0, 2}.
    QHash<QString, QList<qsizetype>> places;
    for (qsizetype i = 0; i < entries.size(); ++i)
        places[entries.at(i).name].append(i);
    for (const QList<qsizetype>& at : std::as_const(places)) {
        if (at.size() < 2)
            continue;
        QList<Entry> group;
        for (const qsizetype i : at)
            group.append(entries.at(i));
        // Continuing the example, the group sorts to a, b and goes back into indices 0 and 2,
        // giving [Sky a, Sun, Sky b]. The stable sort keeps equal sources in list order.
        std::stable_sort(group.begin(), group.end(),
                         [](const Entry& a, const Entry& b) { return a.source < b.source; });
        for (qsizetype k = 0; k < at.size(); ++k)
            entries[at.at(k)] = group.at(k);
    }
    return entries;
}

} // namespace

bool XmlCanHold(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate followed by a low one is a supplementary character, which XML allows,
        // so both are skipped. An unpaired surrogate falls through and fails, since 0xD800–0xDFFF
        // is outside every allowed range.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const char16_t u = c.unicode();
        // Stopping at 0xFFFD excludes U+FFFE and U+FFFF.
        const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u < 0xD800)
                             || (u >= 0xE000 && u <= 0xFFFD);
        if (!allowed)
            return false;
    }
    return true;
}

namespace {

// Whether the writer can hold every text of `document`; the first it cannot, named.
ArchiveResult CheckWritable(const Document& document)
{
    // Only the policy and names are checked, because addresses and numbers are written as decimal
    // digits.
    if (!XmlCanHold(document.policy))
        return ArchiveResult::Failure(QStringLiteral("The policy name \"%1\" can't be written to %2")
                                          .arg(document.policy, kFileName));
    for (const Entry& entry : document.entries) {
        if (!XmlCanHold(entry.name))
            return ArchiveResult::Failure(QStringLiteral("The name \"%1\" can't be written to %2: it holds a "
                                                         "character XML can't hold")
                                              .arg(entry.name, kFileName));
    }
    return ArchiveResult::Success();
}

} // namespace

QList<Entry> WrittenEntries(const Document& document)
{
    // Uses are counted over every entry before any is dropped. Two "Sky" items at address 0
    // therefore count 2 and are both written, while a lone "Sun" at 0 in a folder is left out.
    QHash<QString, int> uses;
    for (const Entry& entry : document.entries)
        ++uses[entry.name];
    QList<Entry> written;
    for (const Entry& entry : InSourceOrder(document.entries)) {
        // A folder's items without an address need no line: 0 is what the reader assumes.
        // Not so where a name is shared: the reader counts the lines of a name to tell
        // which of its items each one is for.
        if (document.form == Form::Folder && entry.address == 0 && uses.value(entry.name) < 2)
            continue;
        // The source is dropped and the number is zeroed outside a collage, matching Parse, which
        // reads mosavraID only for Form::Collage.
        written.append({entry.name, entry.address, document.form == Form::Collage ? entry.mosavraId : quint16(0), {}});
    }
    return written;
}

std::optional<Document> Parse(const QByteArray& bytes, Form form)
{
    Document document;
    document.form = form;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QStringView element = reader.qualifiedName();
        if (element == u"objects") {
            document.policy = attributes.value(QLatin1StringView("policy")).toString();
        } else if (element == u"package" || element == u"folder" || element == u"content") {
            bool ok = false;
            // An address that is not decimal or lies outside 0..255 is read as 0, and a failed
            // toUShort gives 0 as well.
            int address = attributes.value(QLatin1StringView("address")).toInt(&ok, 10);
            if (!ok || address < 0 || address > 255)
                address = 0;
            const quint16 id = form == Form::Collage ? attributes.value(QLatin1StringView("mosavraID")).toUShort(nullptr, 10) : 0;
            document.entries.append({attributes.value(QLatin1StringView("name")).toString(), address, id, {}});
        }
    }
    // Elements read before an error are discarded with the whole document.
    if (reader.hasError())
        return std::nullopt;
    return document;
}

namespace {

// The lines of each name, in order.
QHash<QString, QList<std::pair<int, quint16>>> LinesByName(const QList<Entry>& entries)
{
    QHash<QString, QList<std::pair<int, quint16>>> lines;
    for (const Entry& entry : entries)
        lines[entry.name].append({entry.address, entry.mosavraId});
    return lines;
}

} // namespace

std::optional<Document> Merge(const Document& last, const Document& planned, const Document& onDisk)
{
    // The planned side is compared in its written form, so an entry its form leaves out never
    // makes a name owned. `last` and `onDisk` are taken as they are.
    const QList<Entry> plannedEntries = WrittenEntries(planned);
    const auto before = LinesByName(last.entries);
    const auto after = LinesByName(plannedEntries);
    const auto now = LinesByName(onDisk.entries);
    QSet<QString> owned;
    // Both maps are walked so that a name only added or only removed by the change is owned as
    // well. For example, Sky [(3,0)] becoming [(4,0)] is owned.
    for (const QHash<QString, QList<std::pair<int, quint16>>>* side : {&before, &after}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            if (before.value(it.key()) != after.value(it.key()))
                owned.insert(it.key());
        }
    }
    // Lines the change drops (what they stand for is gone) go whatever they say now.
    for (const QString& name : std::as_const(owned)) {
        // A conflict needs three things: the disk changed the name's lines, the change altered
        // them too, and the change still writes the name. If "Sun" is dropped by the change and
        // moved on disk, it is simply dropped.
        if (now.value(name) != before.value(name) && after.contains(name))
            return std::nullopt;
    }
    // The policy conflicts only when all three values differ.
    if (planned.policy != last.policy && onDisk.policy != last.policy && onDisk.policy != planned.policy)
        return std::nullopt;
    Document merged;
    merged.form = planned.form;
    // The change's policy is taken when it changes the policy or the disk has none; otherwise the
    // disk's is kept.
    merged.policy = planned.policy != last.policy || onDisk.policy.isEmpty() ? planned.policy : onDisk.policy;
    // The disk's entries for names the change does not own keep their order, and the owned names'
    // planned lines follow after them.
    for (const Entry& entry : onDisk.entries) {
        if (!owned.contains(entry.name))
            merged.entries.append(entry);
    }
    for (const Entry& entry : plannedEntries) {
        if (owned.contains(entry.name))
            merged.entries.append(entry);
    }
    return merged;
}

ArchiveResult ToXml(const Document& document, QByteArray* bytes)
{
    // The check runs before `bytes` is cleared, so a refused document leaves the caller's buffer
    // untouched.
    if (const ArchiveResult writable = CheckWritable(document); !writable)
        return writable;
    bytes->clear();
    QXmlStreamWriter writer(bytes);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("objects"));
    // A root carries the version and never a policy.
    if (document.form == Form::Root)
        writer.writeAttribute(QStringLiteral("version"), QString::number(kVersion));
    else
        writer.writeAttribute(QStringLiteral("policy"), document.policy);
    const QString element = ChildElement(document.form);
    for (const Entry& entry : WrittenEntries(document)) {
        writer.writeStartElement(element);
        writer.writeAttribute(QStringLiteral("name"), entry.name);
        // The attribute order is always name, mosavraID, then address.
        if (document.form == Form::Collage)
            writer.writeAttribute(QStringLiteral("mosavraID"), QString::number(entry.mosavraId));
        writer.writeAttribute(QStringLiteral("address"), QString::number(entry.address));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError())
        return ArchiveResult::Failure(QStringLiteral("%1 could not be encoded").arg(kFileName));
    return ArchiveResult::Success();
}

ArchiveResult Store(const FileLayer::Dir& dir, const Document& document, QByteArray* written)
{
    if (written)
        written->clear();
    const QString path = dir.absoluteFilePath(kFileName);
    // A package's file is kept even with no entries.
    const bool removes = document.entries.isEmpty() && document.form != Form::Package;
    // Checked before the file is opened, or held: a text the writer cannot hold leaves the
    // old file. A held document is encoded only when it is written.
    if (!removes) {
        if (const ArchiveResult writable = CheckWritable(document); !writable)
            return writable;
    }
    // When StoreHold takes the document, nothing touches the disk and `written` stays cleared.
    if (StoreHold::Hold(dir.absolutePath(), document))
        return ArchiveResult::Success();

    if (removes) {
        QString reason;
        // A failed removal counts only if the file is still there, so a file that was already
        // missing is a success.
        if (!FileLayer::Remove(path, &reason) && FileLayer::Exists(path)) {
            const QString failure = QStringLiteral("\"%1\" could not be removed").arg(path);
            return ArchiveResult::Failure(reason.isEmpty() ? failure : failure + QStringLiteral(": ") + reason);
        }
        return ArchiveResult::Success();
    }
    QByteArray bytes;
    if (const ArchiveResult encoded = ToXml(document, &bytes); !encoded)
        return encoded;
    FileLayer::File file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ArchiveResult::Failure(file.errorString());
    // A short write spoils the file: Close() then keeps the old one and says why.
    const qint64 taken = file.write(bytes);
    const ArchiveResult closed = file.Close();
    if (!closed)
        return closed;
    // The short-write check comes after Close, so a failure reported by Close takes precedence.
    if (taken != bytes.size())
        return ArchiveResult::Failure(QStringLiteral("\"%1\" could not be written completely").arg(path));
    // `written` receives bytes only when the whole write succeeded.
    if (written)
        *written = std::move(bytes);
    return ArchiveResult::Success();
}

} // namespace LibraryConfig

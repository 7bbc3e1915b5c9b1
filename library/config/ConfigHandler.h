#pragma once

#include "content/policies/PolicyFolder.h"
#include "library/archive/ArchiveResult.h"
#include "library/archive/FileLayer.h"
#include "library/config/ConfigFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringView>
#include <QXmlStreamAttributes>

#include <type_traits>

class PolicyBase;

namespace LibraryConfig {

// Receives the start of every element of a config.xml, in document order, then Finish.
class ElementHandler
{
public:
    virtual ~ElementHandler() = default;
    virtual void StartElement(QStringView qualifiedName, const QXmlStreamAttributes& attributes) = 0;
    // After the last element read: at the end of the document, or at its first error.
    virtual void Finish() {}
};

// Reads "config.xml" in `dir` and hands every element's start to `handler`, up to the end
// of the document or its first error, then calls Finish. What the handler did before an
// error stays done.
// Fails, handing out nothing, when the file is missing, unreadable or larger than
// kMaxFileSize; fails after the elements before the error when the XML is not well-formed.
ArchiveResult ReadConfig(const FileLayer::Dir& dir, ElementHandler& handler);
// The bytes ReadConfig would parse: the file (at most kMaxFileSize bytes), or the document
// a StoreHold keeps for `dir`.
ArchiveResult ReadConfigBytes(const FileLayer::Dir& dir, QByteArray* bytes);
// ReadConfig of a file's text `bytes`, read already; `path` names the file in the failure.
ArchiveResult ParseConfig(const QByteArray& bytes, const QString& path, ElementHandler& handler);
// Whether `dir` has a "config.xml" for ReadConfig: on disk, or held by a StoreHold.
bool HasConfig(const FileLayer::Dir& dir);

// The reader's rules, applied to a node whose policy folders are of class `Self`
// (ContentPolicyFolder or MosavraContentPolicyFolder). Element names are compared
// case-sensitively; anything else is ignored.
//
// `objects`:
//   - `policy`: the registered policy of that class name (PolicyRegistry, any case) becomes
//     the node's, and its child policy (NewChildPolicy(node, 0)) that of every policy folder
//     below the node. An unknown name, or a policy that names no child policy, changes
//     nothing.
//   - `version`: with a version field given (a root), its decimal value, 0 when not a
//     number; ignored otherwise.
// `package`, `folder`, `content` (alike in every file) configure one child:
//   - `address`: its decimal value; 0 when absent, not a number or outside 0..255;
//   - `mosavraID`: its unsigned 16-bit decimal value; 0 when absent or not one;
//   - `policy`, when the child is a policy folder of class `Self`: as for `objects`, on the
//     child and below it.
// Which child: the names are matched exactly first. The n-th element of a name configures
// the n-th child of exactly that name ("Sky.bvi" and "Sky.cdli" side by side), and an
// element beyond the children of its name the first of them again (the later wins). Only
// an element whose name no child bears exactly is matched without regard to case, at the
// end of the file, and then never with a child that an element names exactly: "F1" and
// "f1" each keep their own address. Among such elements, too, the later wins.
// An element that configures no child is ignored (no element ever makes a node); with an
// `unmatched` list given, it is appended there.
//
// The node is not owned. Call under ContentMutex (the setters take it again).
template <class Self>
class ConfigElementRules : public ElementHandler
{
public:
    // `node` may be null: nothing is then applied. `version` is the root's stored format
    // version, or null for every other node. `unmatched`, when given, receives the elements
    // that configured no child.
    ConfigElementRules(PolicyFolderT<Self>* node, int* version, QList<Entry>* unmatched = nullptr);

    void StartElement(QStringView qualifiedName, const QXmlStreamAttributes& attributes) override;
    void Finish() override;

    // Whether the file named a policy for the node that it took (a known one that names a
    // policy for sub-folders).
    bool TookOwnPolicy() const { return tookOwnPolicy_; }
    // The children the file configures, in the order the elements of one name go to them,
    // in place of the node's children in child order (a folder of images names the items of
    // the files it listed and then found to hold no image too, in the order of their files,
    // as a fresh read of the folder lists them). Before the first element.
    void SetChildren(const QList<ContentBase*>& children)
    {
        children_ = children;
        childrenGiven_ = true;
    }
    // Whether an element configured `child`.
    bool Configured(const ContentBase* child) const { return exact_.contains(child) || folded_.contains(child); }

private:
    struct Element
    {
        Entry entry;
        QString policy;
    };

    // False, and nothing changed, for an unknown policy or one that names no child policy.
    static bool ApplyPolicy(PolicyFolderT<Self>* folder, const QString& className);
    void ApplyTo(ContentBase* child, const Element& element);
    // The child an element of `name` configures among those whose name matches `name` with
    // `cs`, leaving out those in `skip`: the first not yet in `configured`, else the first.
    ContentBase* ChildFor(const QString& name, Qt::CaseSensitivity cs, const QSet<const ContentBase*>& configured,
                          const QSet<const ContentBase*>& skip);

    PolicyFolderT<Self>* const node_;
    int* const version_;
    QList<Entry>* const unmatched_;
    bool tookOwnPolicy_ = false;
    // Children configured by an element of their exact name, and by a case-insensitive one.
    QSet<const ContentBase*> exact_;
    QSet<const ContentBase*> folded_;
    // Elements whose name no child bears exactly, in document order, for Finish.
    QList<Element> deferred_;
    // The node's children by name and by case-folded name, in child order: made at the
    // first element that names a child (a file changes no node's children).
    bool indexed_ = false;
    QList<ContentBase*> children_;
    bool childrenGiven_ = false;
    QHash<QString, QList<ContentBase*>> byName_;
    QHash<QString, QList<ContentBase*>> byFoldedName_;
};

extern template class ConfigElementRules<ContentPolicyFolder>;
extern template class ConfigElementRules<MosavraContentPolicyFolder>;

namespace detail {
template <class Self>
Self* PolicyFolderClassOf(PolicyFolderT<Self>*); // never defined: only its type is used
}
// The policy-folder class (ContentPolicyFolder or MosavraContentPolicyFolder) `T` derives from.
template <class T>
using PolicyFolderClass = std::remove_pointer_t<decltype(detail::PolicyFolderClassOf(static_cast<T*>(nullptr)))>;

// The reader of node class `T`'s file: a library folder, package or root of either library
// (any class derived from ContentPolicyFolder or MosavraContentPolicyFolder).
template <class T>
class ConfigHandler : public ConfigElementRules<PolicyFolderClass<T>>
{
public:
    explicit ConfigHandler(T* node, int* version = nullptr, QList<Entry>* unmatched = nullptr)
        : ConfigElementRules<PolicyFolderClass<T>>(node, version, unmatched)
    {
    }
};

} // namespace LibraryConfig

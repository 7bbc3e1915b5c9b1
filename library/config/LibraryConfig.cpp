/*
 * Describes a live node as a Document under ContentMutex and stores it. A root's stored format
 * version is brought to kVersion by rewriting everything.
 */
#include "library/config/LibraryConfig.h"

#include "content/policies/PolicyBase.h"

namespace LibraryConfig {

Document Describe(Form form, const ContentFolder* node)
{
    ContentLocker lock(&ContentMutex);
    Document document;
    document.form = form;
    if (!node)
        return document;
    if (const PolicyBase* policy = PolicyOf(node))
        document.policy = QString::fromLatin1(policy->ClassName());
    for (int i = 0, count = node->ChildCount(); i < count; ++i) {
        const ContentBase* child = node->Child(i);
        // The source is left empty, so the stable sort in WrittenEntries keeps shared names in
        // child order.
        document.entries.append(Entry{child->GetName(), child->GetAddress(), child->GetMosavraID(), QString()});
    }
    return document;
}

ArchiveResult SaveConfig(Form form, const ContentFolder* node, const FileLayer::Dir& dir)
{
    // The lock spans both Describe and Store, so the node cannot change between being described
    // and being written.
    ContentLocker lock(&ContentMutex);
    return Store(dir, Describe(form, node));
}

ArchiveResult ApplyVersionRule(int& version, const std::function<ArchiveResult()>& rewriteAll)
{
    if (version == kVersion)
        return ArchiveResult::Success();
    const ArchiveResult rewritten = rewriteAll();
    // The version is raised only after a successful rewrite, so a failure leaves it unchanged and
    // the next call tries again.
    if (rewritten)
        version = kVersion;
    return rewritten;
}

} // namespace LibraryConfig

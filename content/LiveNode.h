#pragma once

#include "content/ContentBase.h"
#include "content/ContentMutex.h"

#include <QList>
#include <QPointer>

// How a content node that one thread frees outlives what another thread reads of it.
//
// The rule: a node is freed only while ContentMutex is held. Its deferred delete takes the
// lock (ContentBase::event), and whoever deletes a node at once holds it (a fixture's
// content root goes with its fixture under the lock; a folder frees its children in its own
// destructor, so under the lock its own delete holds). A node is let go of by the code that
// takes it out of its tree with ReleaseNode, on the thread it lives on.
//
// So a reader on another thread — a copy's or clone's worker, the image cache's key reader,
// an export — holds each node it will come back to by a LiveNode, made while the node
// surely lives, and looks it up again under ContentMutex (Get) each time it has let go of
// the lock (to read a file, to wait for a folder's change): under the lock, a node is either
// whole or gone, never half destroyed. A raw pointer to a node is good only for as long as
// the lock it was found under is held, or on the node's own thread until that thread next
// handles its events.
//
// On the node's own thread a QPointer is enough across a nested event loop (a dialog's exec):
// nothing frees the node while that thread is busy elsewhere.
template <class Node>
class LiveNode
{
public:
    LiveNode() = default;
    // `node` must be alive: the caller holds ContentMutex, or is on the node's thread.
    LiveNode(Node* node) : node_(node) {}

    // The node, or null once it was freed; `held` is the caller's hold of ContentMutex,
    // which keeps the answer good until it is let go of.
    Node* Get(const ContentLocker& held) const
    {
        Q_UNUSED(held);
        return node_.data();
    }
private:
    QPointer<Node> node_;
};

// `nodes` held as LiveNodes, in order; as for one, they must be alive.
template <class Node>
QList<LiveNode<Node>> LiveNodes(const QList<Node*>& nodes)
{
    QList<LiveNode<Node>> live;
    live.reserve(nodes.size());
    for (Node* node : nodes)
        live.append(node);
    return live;
}

// The nodes of `nodes` as they are now, in order, null for each one freed; `held` as for
// LiveNode::Get.
template <class Node>
QList<Node*> NodesNow(const QList<LiveNode<Node>>& nodes, const ContentLocker& held)
{
    QList<Node*> now;
    now.reserve(nodes.size());
    for (const LiveNode<Node>& node : nodes)
        now.append(node.Get(held));
    return now;
}

// Lets go of `node`, which the caller has just taken out of its tree (and announced so): it
// is freed on its own thread when that thread next handles its events, under ContentMutex,
// whatever thread calls this.
void ReleaseNode(ContentBase* node);

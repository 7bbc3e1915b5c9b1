#pragma once

#include "content/policies/PolicyFolder.h"
#include "library/common/LibraryLocalFolder.h"
#include "library/common/WholeNameNode.h"

// A node of the Mosavra content library bound to a directory: the twin of
// ContentLibraryLocalFolder for the Mosavra tree.
class MosavraContentLibraryLocalFolder : public LibraryLocalFolderT<MosavraContentPolicyFolder>
{
    Q_OBJECT
public:
    using LibraryLocalFolderT::LibraryLocalFolderT;
};

// A Mosavra library node whose children are folders: the root and the packages. Its name is
// kept whole (a package archive's base name may be longer than the 16 characters of other
// nodes). A package without a path of its own stands without its directory: the start-up
// makes it, so the library's package directories come into being on first use, and so does
// a change that puts a collage into it. A collage is its directory, as a fresh start lists
// it: one whose directory another program took away is gone.
class MosavraContentLibraryContainerFolder : public WholeNameNode<LibraryContainerT<MosavraContentLibraryLocalFolder>>
{
    Q_OBJECT
public:
    using WholeNameNode::WholeNameNode;

protected:
    bool MakesOwnDir() const override { return Path().isEmpty(); }
};

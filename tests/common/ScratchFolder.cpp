/*
 * Removes the scratch folder on destruction in two nftw walks over raw path bytes. The first gives
 * the owner full rights on every folder; the second, depth first, removes each child before its
 * folder.
 */
#include "tests/common/ScratchFolder.h"

#include <QFile>

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

namespace testing_env {

namespace {

int OpenFolder(const char* path, const struct stat* info, int kind, struct FTW*)
{
    if (kind == FTW_D || kind == FTW_DNR)
        ::chmod(path, (info->st_mode & 07777) | S_IRWXU);
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    std::remove(path);
    return 0;
}

} // namespace

ScratchFolder::ScratchFolder()
{
    // Removal is left to the destructor's two walks.
    dir_.setAutoRemove(false);
}

ScratchFolder::~ScratchFolder()
{
    // By bytes, depth first; every folder opened to its owner first.
    const QByteArray root = QFile::encodeName(dir_.path());
    nftw(root.constData(), OpenFolder, 16, FTW_PHYS);
    nftw(root.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace testing_env

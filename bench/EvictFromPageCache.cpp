// evict_from_page_cache: drops every file under the folders given from the page cache, so
// that the next program to read them reads them from the disk.
//
//   evict_from_page_cache [-c] FOLDER ...
//
// The file system of each folder is written out first (syncfs: dirty pages cannot be
// dropped; one call, where a flush of each file would commit the journal once a file),
// then each regular file is given up with posix_fadvise(POSIX_FADV_DONTNEED), which needs
// no privilege, unlike /proc/sys/vm/drop_caches, and leaves the program's own files and
// libraries cached, as they are when a person starts a program they used a while ago.
// What stays in the kernel is the directories' entries and the files' inodes (only
// drop_caches can drop those).
//
// -c checks the result: it counts, with mincore(2) over a mapping of each file, the pages
// still resident afterwards, and prints "files=N bytes=N resident_after=N" (resident_after
// in bytes). Without -c it prints "files=N bytes=N". Exit status 1 if a folder or file
// could not be read, 2 on a usage error.
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Totals
{
    long long files = 0;
    long long bytes = 0;
    long long residentAfter = 0;
    bool failed = false;
};

Totals totals;
bool checkResidency = false;

long long ResidentBytes(int fd, off_t size)
{
    if (size == 0)
        return 0;
    void* mapping = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
        return 0;
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((static_cast<size_t>(size) + page - 1) / page);
    long long resident = 0;
    if (mincore(mapping, static_cast<size_t>(size), pages.data()) == 0) {
        for (unsigned char flags : pages)
            resident += (flags & 1) ? page : 0;
    }
    munmap(mapping, static_cast<size_t>(size));
    return resident;
}

int Evict(const char* path, const struct stat* info, int type, FTW*)
{
    if (type == FTW_DNR || type == FTW_NS) {
        std::fprintf(stderr, "evict_from_page_cache: cannot read %s\n", path);
        totals.failed = true;
        return 0;
    }
    if (type != FTW_F || !S_ISREG(info->st_mode))
        return 0;
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        std::fprintf(stderr, "evict_from_page_cache: cannot open %s: %s\n", path, std::strerror(errno));
        totals.failed = true;
        return 0;
    }
    posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    ++totals.files;
    totals.bytes += info->st_size;
    if (checkResidency)
        totals.residentAfter += ResidentBytes(file, info->st_size);
    close(file);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int option;
    while ((option = getopt(argc, argv, "c")) != -1) {
        if (option != 'c') {
            std::fprintf(stderr, "usage: %s [-c] FOLDER ...\n", argv[0]);
            return 2;
        }
        checkResidency = true;
    }
    if (optind >= argc) {
        std::fprintf(stderr, "usage: %s [-c] FOLDER ...\n", argv[0]);
        return 2;
    }
    for (int i = optind; i < argc; ++i) {
        const int folder = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || syncfs(folder) != 0) {
            std::fprintf(stderr, "evict_from_page_cache: cannot write out %s: %s\n", argv[i], std::strerror(errno));
            totals.failed = true;
        }
        if (folder >= 0)
            close(folder);
        if (nftw(argv[i], Evict, 64, FTW_PHYS) != 0) {
            std::fprintf(stderr, "evict_from_page_cache: cannot walk %s: %s\n", argv[i], std::strerror(errno));
            totals.failed = true;
        }
    }
    if (checkResidency)
        std::printf("files=%lld bytes=%lld resident_after=%lld\n", totals.files, totals.bytes, totals.residentAfter);
    else
        std::printf("files=%lld bytes=%lld\n", totals.files, totals.bytes);
    return totals.failed ? 1 : 0;
}

#include "guarded.h"

#include <cstring>

#include <opencv2/core/core_c.h>

#include "platform.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define GUARD_THE_HEAP 1
#endif

#if GUARD_THE_HEAP
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

// glibc's own allocator, under the names it keeps for programs that replace malloc (its manual,
// "Replacing malloc"). Every allocation of the process comes here; only those made while a
// conversion runs get guard bytes.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

namespace {
// What stands before a guarded block. Its mark is last, right before the block, where glibc
// keeps a chunk's size for its own blocks: a size never has the top bit set, a mark always has.
struct Guarded {
    Guarded *previous, *next;
    size_t size;
    int32_t madeIn;
    int32_t ownPages; // 1 where the block has pages of its own (largeBlock()); 2 where it ends
                      // at a page's end (blockAtPageEnd())
    uint64_t mapping; // for a block at a page's end, where its pages start
    uint64_t mark;
};
static_assert(sizeof(Guarded) % 16 == 0, "a guarded block keeps malloc's alignment");
} // namespace

static const size_t tailBytes = 64;
static const unsigned char tailByte = 0xFD;

static std::atomic<bool> guarding{false};
static std::atomic_flag listLock = ATOMIC_FLAG_INIT;
static Guarded* blocks = nullptr; // the guarded blocks not yet freed
static int32_t request = -1;      // the request being converted
static HeapReport firstFault{HeapFault::none, 0, 0, 0, 0, 0, 0};

static uint64_t markOf(const Guarded* header) {
    return (uint64_t(reinterpret_cast<uintptr_t>(header)) ^ 0x2545F4914F6CDD1DULL) | 1ULL << 63;
}

static Guarded* headerOf(void* block) {
    return static_cast<Guarded*>(block) - 1;
}

static bool isGuarded(void* block) {
    return block != nullptr && headerOf(block)->mark == markOf(headerOf(block));
}

static void lockList() {
    while (listLock.test_and_set(std::memory_order_acquire)) {
    }
}

static void unlockList() {
    listLock.clear(std::memory_order_release);
}

// What is wrong with a block: its tail written, or its mark (before its start) overwritten. A
// block at a page's end has no tail: what reaches past it is noted as it faults.
static HeapReport damageOf(const Guarded* header) {
    HeapReport report{HeapFault::none, int32_t(header->size), 0, header->madeIn, 0, 0, 0};
    if (header->mark != markOf(header)) {
        report.fault = HeapFault::beforeTheStart;
        return report;
    }
    if (header->ownPages == 2) {
        return report;
    }
    const unsigned char* tail = reinterpret_cast<const unsigned char*>(header + 1) + header->size;
    for (size_t at = 0; at < tailBytes; ++at) {
        if (tail[at] != tailByte) {
            report.fault =
                header->madeIn == request ? HeapFault::pastTheEnd : HeapFault::pastTheEndOfKept;
            report.byteAfter = int32_t(at);
            return report;
        }
    }
    return report;
}

static void noteFault(const HeapReport& report) {
    if (report.fault != HeapFault::none && firstFault.fault == HeapFault::none) {
        firstFault = report;
    }
}

// One freed block as large as a copy of a photo, kept for the next block of the very same size:
// a conversion that copies the picture at every call then takes the same pages again rather
// than new ones, which the system would fault in one at a time. While it is kept, its pages
// can be neither read nor written, as a block handed back to the system could not be; it is
// zeroed before it is given out again, as new pages are.
static const size_t keptFromSize = size_t(8) << 20;
static Guarded* keptFree = nullptr;
static size_t keptSize = 0; // its size, known without reading its pages

// The pages that hold a block of `size` bytes at `header`, its tail and the allocator's own
// words before it.
static void protectPages(Guarded* header, size_t size, int protection) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(header) / page * page;
    const uintptr_t to = reinterpret_cast<uintptr_t>(header + 1) + size + tailBytes;
    mprotect(reinterpret_cast<void*>(from), to - from, protection);
}

static bool keepFreed(Guarded* header) {
    if (keptFree != nullptr || header->size < keptFromSize) {
        return false;
    }
    keptFree = header;
    keptSize = header->size;
    protectPages(header, keptSize, PROT_NONE);
    return true;
}

static Guarded* takenKeptFree(size_t size) {
    lockList();
    Guarded* header = keptFree != nullptr && keptSize == size ? keptFree : nullptr;
    if (header != nullptr) {
        keptFree = nullptr;
    }
    unlockList();
    if (header != nullptr) {
        protectPages(header, size, PROT_READ | PROT_WRITE);
        std::memset(header + 1, 0, size);
    }
    return header;
}

// A block as large as the kept one, and up to twice a photo's copy, gets pages of its own, in
// the system's large pages where it has them: a copy of a photo in small pages costs the system
// more time to fault in than most conversions take to make it. Larger ones do not: a large page
// is held whole once a byte of it is written, and a block written here and there would hold
// far more of the sandbox's memory than in small pages.
static const size_t largestOwnPages = size_t(64) << 20;

static bool isLarge(size_t size) {
    return size >= keptFromSize && size <= largestOwnPages;
}

static size_t mappedSize(size_t size) {
    return sizeof(Guarded) + size + tailBytes;
}

// Room past a large block's tail, its pages taken only where written: a copy one short of the
// picture (its rows' fill bytes, a row) is written past the end into it, and told from the tail
// as a write past the end, rather than ending the run at the edge of the block's pages.
static const size_t roomPastLarge = size_t(1) << 20;

static size_t ownPagesSize(size_t size) {
    return mappedSize(size) + roomPastLarge;
}

static Guarded* largeBlock(size_t size) {
    Guarded* header = reinterpret_cast<Guarded*>(newPictureBlock(ownPagesSize(size)));
    if (header != nullptr) {
        header->ownPages = 1;
    }
    return header;
}

// Blocks that end at a page's end, with a page after them that cannot be touched, as the
// pictures at a page's end have (convertAtPageEnd()): made while such a picture is converted,
// so that a conversion's own copy, read or written one byte past, faults as the picture does.
// Each takes a page at least, so only so many, and only small ones; the others are as any.
// The handler of a fault finds them here without a lock, which the thread it interrupted may
// hold.
namespace {
struct PagedBlock {
    std::atomic<uintptr_t> pageAfter; // 0 for a free slot
    int32_t size, madeIn;
};
} // namespace
static const int pagedBlocks = 1024;
static const size_t largestPaged = size_t(1) << 20;
static PagedBlock paged[pagedBlocks];
static bool placingAtPageEnds = false;
// The first byte reached past a block at a page's end: how far past, in which block, and
// whether it was written.
static std::atomic<long> blockReached{-1};
static int32_t blockReachedSize = 0, blockReachedMadeIn = 0;
static bool blockReachedToWrite = false;

static size_t pageSize() {
    return size_t(sysconf(_SC_PAGESIZE));
}

// A block whose last byte is the last of a page: it starts at the page's end less its size,
// and so has the alignment of its size's lowest bit (16 at most), which is what any type whose
// array fills it needs. nullptr where there is no slot or no page for it.
static Guarded* blockAtPageEnd(size_t size) {
    if (!placingAtPageEnds || size > largestPaged) {
        return nullptr;
    }
    const size_t page = pageSize();
    const size_t pages = (sizeof(Guarded) + size + page - 1) / page * page;
    unsigned char* mapping = static_cast<unsigned char*>(
        mmap(nullptr, pages + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    lockList();
    PagedBlock* slot = nullptr;
    for (int at = 0; at < pagedBlocks && slot == nullptr; ++at) {
        slot = paged[at].pageAfter.load() == 0 ? &paged[at] : nullptr;
    }
    if (slot != nullptr) {
        slot->size = int32_t(size);
        slot->madeIn = request;
        slot->pageAfter.store(reinterpret_cast<uintptr_t>(mapping + pages));
    }
    unlockList();
    if (slot == nullptr) {
        munmap(mapping, pages + page);
        return nullptr;
    }
    mprotect(mapping + pages, page, PROT_NONE);
    Guarded* header = reinterpret_cast<Guarded*>(mapping + pages - size) - 1;
    header->ownPages = 2;
    header->mapping = reinterpret_cast<uintptr_t>(mapping);
    return header;
}

static void releaseAtPageEnd(Guarded* header) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(header + 1) + header->size;
    for (PagedBlock& slot : paged) {
        if (slot.pageAfter.load() == end) {
            slot.pageAfter.store(0);
        }
    }
    munmap(reinterpret_cast<void*>(header->mapping), end + pageSize() - header->mapping);
}

// In the handler of a fault: whether `at` is on the page after a block at a page's end, and if
// so the first such reach noted and the page opened.
static bool reachedPastBlock(uintptr_t at, bool wrote) {
    const uintptr_t page = pageSize();
    for (PagedBlock& slot : paged) {
        const uintptr_t after = slot.pageAfter.load();
        if (after != 0 && at >= after && at < after + page) {
            long none = -1;
            if (blockReached.compare_exchange_strong(none, long(at - after))) {
                blockReachedSize = slot.size;
                blockReachedMadeIn = slot.madeIn;
                blockReachedToWrite = wrote;
            }
            mprotect(reinterpret_cast<void*>(after), page, PROT_READ | PROT_WRITE);
            return true;
        }
    }
    return false;
}

static void noteBlockReached() {
    if (blockReached.load() < 0) {
        return;
    }
    const HeapFault fault = !blockReachedToWrite            ? HeapFault::readPastTheEnd
                            : blockReachedMadeIn == request ? HeapFault::pastTheEnd
                                                            : HeapFault::pastTheEndOfKept;
    noteFault(HeapReport{fault, blockReachedSize, int32_t(blockReached.load()), blockReachedMadeIn,
                         0, 0, 0});
}

static void placeBlocksAtPageEnds(bool place) {
    placingAtPageEnds = place;
}

static void* guardedBlock(size_t size) {
    if (size > (size_t(1) << 40)) {
        errno = ENOMEM;
        return nullptr;
    }
    Guarded* header = blockAtPageEnd(size);
    if (header == nullptr) {
        header = takenKeptFree(size);
    }
    if (header == nullptr && isLarge(size)) {
        header = largeBlock(size);
    }
    if (header == nullptr) {
        header = static_cast<Guarded*>(__libc_malloc(mappedSize(size)));
        if (header != nullptr) {
            header->ownPages = 0;
        }
    }
    if (header == nullptr) {
        return nullptr;
    }
    if (size < keptFromSize) {
        // A block of a photo's size is left as the system gives it: its bytes are never read for
        // where they came from, and filling it would fault in pages the conversion may not use.
        std::memset(header + 1, unwrittenByte, size);
    }
    header->size = size;
    header->madeIn = request;
    header->mark = markOf(header);
    if (header->ownPages != 2) {
        std::memset(reinterpret_cast<unsigned char*>(header + 1) + size, tailByte, tailBytes);
    }
    lockList();
    header->previous = nullptr;
    header->next = blocks;
    if (blocks != nullptr) {
        blocks->previous = header;
    }
    blocks = header;
    unlockList();
    return header + 1;
}

static void releaseGuarded(void* block) {
    Guarded* header = headerOf(block);
    lockList();
    const HeapReport damage = damageOf(header);
    noteFault(damage);
    (header->previous != nullptr ? header->previous->next : blocks) = header->next;
    if (header->next != nullptr) {
        header->next->previous = header->previous;
    }
    const bool kept = damage.fault == HeapFault::none && keepFreed(header);
    unlockList();
    if (kept || damage.fault == HeapFault::beforeTheStart) {
        return; // a header written over does not tell how its block was made, nor its size
    }
    if (header->ownPages == 2) {
        releaseAtPageEnd(header);
    } else if (header->ownPages == 1) {
        deletePictureBlock(reinterpret_cast<unsigned char*>(header), ownPagesSize(header->size));
    } else {
        __libc_free(header);
    }
}

extern "C" void* malloc(size_t size) {
    return guarding.load(std::memory_order_relaxed) ? guardedBlock(size) : __libc_malloc(size);
}

extern "C" void free(void* block) {
    if (isGuarded(block)) {
        releaseGuarded(block);
    } else {
        __libc_free(block);
    }
}

extern "C" void* calloc(size_t count, size_t size) {
    if (!guarding.load(std::memory_order_relaxed)) {
        return __libc_calloc(count, size);
    }
    if (size != 0 && count > size_t(-1) / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = guardedBlock(count * size);
    if (block != nullptr) {
        std::memset(block, 0, count * size);
    }
    return block;
}

extern "C" void* realloc(void* block, size_t size) {
    const bool ours = isGuarded(block);
    if (!ours && !guarding.load(std::memory_order_relaxed)) {
        return __libc_realloc(block, size);
    }
    if (block != nullptr && size == 0) {
        free(block);
        return nullptr;
    }
    void* moved = malloc(size);
    if (moved != nullptr && block != nullptr) {
        const size_t had = ours ? headerOf(block)->size : malloc_usable_size(block);
        std::memcpy(moved, block, had < size ? had : size);
        free(block);
    }
    return moved;
}

static void startGuarding(int number) {
    request = number;
    guarding.store(true);
}

// Stops guarding, and says what the call did to the blocks of its own and to those it kept.
static HeapReport stopGuarding() {
    guarding.store(false);
    lockList();
    noteBlockReached();
    for (const Guarded* header = blocks; header != nullptr; header = header->next) {
        noteFault(damageOf(header));
    }
    const HeapReport report = firstFault;
    // A read past a block damaged nothing, and the conversions go on: it is this call's alone.
    if (!damagesMemory(report.fault)) {
        firstFault = HeapReport{HeapFault::none, 0, 0, 0, 0, 0, 0};
        blockReached.store(-1);
    }
    unlockList();
    return report;
}
#else
// Where malloc cannot be replaced (Windows), or AddressSanitizer has replaced it already.
[[maybe_unused]] static bool reachedPastBlock(uintptr_t, bool) {
    return false;
}

[[maybe_unused]] static void placeBlocksAtPageEnds(bool) {}

static void startGuarding(int) {}

static HeapReport stopGuarding() {
    return HeapReport{HeapFault::none, 0, 0, 0, 0, 0, 0};
}
#endif

// Notes in `report` the first field of `image` that differs from `handed`, unless a call has
// changed one already, and puts the header back as it was handed over.
static void compareHeader(IplImage& image, const IplImage& handed, HeapReport& report) {
    const unsigned char* now = reinterpret_cast<const unsigned char*>(&image);
    const unsigned char* was = reinterpret_cast<const unsigned char*>(&handed);
    for (size_t at = 0; at < sizeof headerFields / sizeof headerFields[0]; ++at) {
        const HeaderField& field = headerFields[at];
        if (report.headerField == 0 &&
            std::memcmp(now + field.offset, was + field.offset, field.size) != 0) {
            report.headerField = int32_t(at + 1);
            if (field.number) {
                std::memcpy(&report.headerWas, was + field.offset, sizeof(int32_t));
                std::memcpy(&report.headerBecame, now + field.offset, sizeof(int32_t));
            }
        }
    }
    image = handed;
}

HeapReport convertGuarded(Conversion convert, const RequestHeader& header, unsigned char* region,
                          int number) {
    IplImage image;
    cvInitImageHeader(&image, cvSize(header.width, header.height), IPL_DEPTH_8U, header.channels,
                      IPL_ORIGIN_TL, alignOf(header.width, header.channels, header.widthStep));
    // The rows as the check laid them, padded as far as it chose (cvSetData does the same).
    image.widthStep = header.widthStep;
    image.imageSize = header.widthStep * header.height;
    image.imageData = image.imageDataOrigin = reinterpret_cast<char*>(region + header.guard);
    const IplImage handed = image;
    HeapReport report{HeapFault::none, 0, 0, 0, 0, 0, 0};
    for (int time = 0; time < header.times && report.fault == HeapFault::none; ++time) {
        startGuarding(number);
        convert(&image);
        const HeapReport heap = stopGuarding();
        const int32_t field = report.headerField, was = report.headerWas,
                      became = report.headerBecame;
        report = heap;
        report.headerField = field;
        report.headerWas = was;
        report.headerBecame = became;
        compareHeader(image, handed, report);
    }
    return report;
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// The page after the picture being converted at a page's end, while it is converted; where the
// picture ends; and the first byte past it that the conversion reached, how far past the end,
// and whether it wrote it. The handler of a fault reads them, in whichever thread it faults.
static std::atomic<uintptr_t> pageAfter{0}, pictureEnd{0}, bytesAfter{0};
static std::atomic<long> firstReached{-1};
static std::atomic<bool> reachedToWrite{false};
static struct sigaction faultsBefore;

// Whether the fault of `context` was a write. On x86-64 the page fault's error code says so in
// its second bit; on ARM64, the syndrome of a data abort (its record among those Linux lays
// after the registers, marked "ESR\x01") in its bit 6, "write, not read". Elsewhere a fault is
// taken for a read.
static bool faultWasWrite(const void* context) {
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return (state->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#elif defined(__aarch64__)
    const uint32_t syndromeMark = 0x45535201;
    const unsigned char* records = state->uc_mcontext.__reserved;
    const size_t room = sizeof state->uc_mcontext.__reserved;
    for (size_t at = 0; at + 16 <= room;) {
        uint32_t mark = 0, size = 0;
        std::memcpy(&mark, records + at, sizeof mark);
        std::memcpy(&size, records + at + 4, sizeof size);
        if (mark == 0 || size < 8) {
            break;
        }
        if (mark == syndromeMark) {
            uint64_t syndrome = 0;
            std::memcpy(&syndrome, records + at + 8, sizeof syndrome);
            const uint64_t exceptionClass = syndrome >> 26;
            return (exceptionClass == 0x24 || exceptionClass == 0x25) && (syndrome & (1 << 6)) != 0;
        }
        at += size;
    }
    return false;
#else
    (void)state;
    return false;
#endif
}

// A fault on the page after the picture is noted, and the page opened, so that the access is
// made again and the call goes on. Any other fault is left to what handled faults before, as if
// this handler had never been there: the access is made again and faults again.
static void onFault(int, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t page = pageAfter.load();
    const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
    if (page != 0 && at >= page && at < page + bytesAfter.load()) {
        long none = -1;
        if (firstReached.compare_exchange_strong(none, long(at - pictureEnd.load()))) {
            reachedToWrite.store(faultWasWrite(context));
        }
        mprotect(reinterpret_cast<void*>(at / size * size), size, PROT_READ | PROT_WRITE);
        return;
    }
    if (reachedPastBlock(at, faultWasWrite(context))) {
        return;
    }
    sigaction(SIGSEGV, &faultsBefore, nullptr);
}

static void handleFaultsAfterPictures() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction handler {};
    handler.sa_sigaction = onFault;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGSEGV, &handler, &faultsBefore);
}

HeapReport convertAtPageEnd(Conversion convert, const RequestHeader& header, unsigned char* region,
                            int number) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t before = size_t(header.guard) + size_t(header.widthStep) * size_t(header.height);
    const size_t pages = (before + page - 1) / page * page;
    // As many pages after it as the guard bytes would take, each opened as it is reached: a row
    // written past the last goes on past the first of them.
    const size_t after = (size_t(header.guard) + page - 1) / page * page + page;
    unsigned char* mapped = static_cast<unsigned char*>(
        mmap(nullptr, pages + after, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED) {
        return convertGuarded(convert, header, region, number);
    }
    mprotect(mapped + pages, after, PROT_NONE);
    unsigned char* placed = mapped + pages - before;
    std::memcpy(placed, region, before);
    handleFaultsAfterPictures();
    firstReached.store(-1);
    pictureEnd.store(reinterpret_cast<uintptr_t>(mapped + pages));
    bytesAfter.store(after);
    pageAfter.store(reinterpret_cast<uintptr_t>(mapped + pages));
    placeBlocksAtPageEnds(true);
    HeapReport report = convertGuarded(convert, header, placed, number);
    placeBlocksAtPageEnds(false);
    pageAfter.store(0);
    const long reached = firstReached.load();
    if (reached >= 0 && report.fault == HeapFault::none) {
        report.fault =
            reachedToWrite.load() ? HeapFault::wrotePastThePicture : HeapFault::readPastThePicture;
        report.blockSize = int32_t(size_t(header.widthStep) * size_t(header.height));
        report.byteAfter = int32_t(reached);
        report.madeIn = number;
    }
    std::memcpy(region, placed, before);
    munmap(mapped, pages + after);
    return report;
}
#else
// Where there are no pages to place a picture at the end of one (Windows), or AddressSanitizer
// watches the memory itself.
HeapReport convertAtPageEnd(Conversion convert, const RequestHeader& header, unsigned char* region,
                            int number) {
    return convertGuarded(convert, header, region, number);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's malloc takes the guarded heap's place. It fills the blocks it hands out
// with the same unwrittenByte, but by default only their first 4 KiB: a block for a larger
// picture would then hold past them whatever an earlier call left there, which the probes
// would read as bytes of the picture. So it fills them as the guarded heap does, up to its
// keptFromSize (8 MiB).
static_assert(unwrittenByte == 190, "the options below say it");
extern "C" const char* __asan_default_options() {
    return "max_malloc_fill_size=8388608:malloc_fill_byte=190";
}
#endif

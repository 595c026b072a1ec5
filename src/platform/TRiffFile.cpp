/*
 * Reads, writes and copies the nested chunks of a RIFF-style file over a descriptor the object
 * owns. Reads and writes go through pread and pwrite at the object's own position, so the kernel's
 * file offset plays no part. Reading a chunk means Descend, then Read, then Ascend to reach its
 * neighbour; writing one means CreateChunk, then Write, then Ascend, which goes back to fill in
 * the size. Inner chunks must be ascended before the one around them, because Ascend takes the
 * current position as the chunk's end.
 */
#include "platform/TRiffFile.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint32_t GetLE32(const unsigned char* p)
{
    // Each byte is widened before its shift; a byte of 0x80 or more moved up 24 bits would not fit
    // a signed int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLE32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The bytes of a hole that starts at offset (at most count), or 0 where data is.
std::int64_t HoleAt(int fd, std::int64_t offset, std::int64_t count)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || offset >= st.st_size)
        return 0; // past the end: no hole but a file cut short
    const off_t data = ::lseek(fd, offset, SEEK_DATA);
    // Any other error, such as a file system that cannot report holes, counts as data, so the
    // bytes are copied the ordinary way.
    if (data < 0) // ENXIO: a hole from here to the end
        return errno == ENXIO ? std::min<std::int64_t>(st.st_size - offset, count) : 0;
    return std::min<std::int64_t>(data - offset, count);
}

// The bytes of data from offset up to the next hole (at most count, at least 1).
std::int64_t DataAt(int fd, std::int64_t offset, std::int64_t count)
{
    const off_t hole = ::lseek(fd, offset, SEEK_HOLE);
    // A failed lseek gives -1, which also lands in the first case: the whole count is then treated
    // as data.
    return hole <= offset ? count : std::min<std::int64_t>(hole - offset, count);
}

// Shared by every TRiffFile in the process; an empty hook is skipped.
TRiffFile::TWriteHook WriteHook;
TRiffFile::TSyncHook SyncHook;

} // namespace

void TRiffFile::SetSyncHook(TSyncHook hook)
{
    SyncHook = std::move(hook);
}

void TRiffFile::SetWriteHook(TWriteHook hook)
{
    WriteHook = std::move(hook);
}

std::unique_ptr<TRiffFile> TRiffFile::Open(const std::string& name, TMode mode)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case TMode::Read:
        // Without waiting: a fifo's open would wait for a writer for ever.
        flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
        break;
    case TMode::Create:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case TMode::CreateNew:
        // O_EXCL makes the open fail with EEXIST when the name is taken, where Create would empty
        // the existing file.
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    }
    int fd;
    do {
        fd = ::open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    if (mode == TMode::Read) {
        // A folder, a device or a fifo opens for reading but is no wave file.
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        const int failure = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
        // O_NONBLOCK was wanted only for the open itself, so it is cleared before the descriptor
        // is handed on.
        if (failure || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            // close may overwrite errno, so the reason is kept aside and put back for the caller.
            const int saved = failure ? failure : errno;
            ::close(fd);
            errno = saved;
            return nullptr;
        }
    }
    return std::unique_ptr<TRiffFile>(new TRiffFile(fd));
}

// Takes over the descriptor: the new object closes it, and the caller must not.
std::unique_ptr<TRiffFile> TRiffFile::Adopt(int fd)
{
    return std::unique_ptr<TRiffFile>(new TRiffFile(fd));
}

TRiffFile::~TRiffFile()
{
    if (fd >= 0)
        ::close(fd);
}

std::int64_t TRiffFile::Read(void* buffer, std::int64_t count)
{
    if (fd < 0 || count < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, out + done, static_cast<size_t>(count - done), position + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // An error after some bytes have arrived gives the short count instead of -1. The
            // position stands after those bytes, so the next call meets the error at the place
            // where it happened.
            if (done == 0)
                return -1;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    position += done;
    return done;
}

std::int64_t TRiffFile::Write(const void* buffer, std::int64_t count)
{
    if (fd < 0 || count < 0)
        return -1;
    // The hook sees the bytes written before this call; when it answers false, the call fails as a
    // full disk would, with nothing written.
    if (WriteHook && !WriteHook(written)) {
        errno = ENOSPC;
        return -1;
    }
    const auto* in = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(fd, in + done, static_cast<size_t>(count - done), position + done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0)
                return -1;
            break;
        }
        if (put == 0) {
            errno = EIO;
            break;
        }
        done += put;
    }
    position += done;
    written += done;
    return done;
}

std::int64_t TRiffFile::CopyFrom(const TRiffFile& from, std::int64_t fromOffset, std::int64_t count)
{
    if (fd < 0 || from.fd < 0 || count < 0 || fromOffset < 0)
        return -1;
    constexpr std::int64_t Chunk = std::int64_t{8} << 20;
    bool inKernel = true;
    // Allocated only if the kernel copy is refused. A piece never exceeds the smaller of count and
    // Chunk, so it fits.
    std::vector<char> bounce;
    std::int64_t done = 0;
    while (done < count) {
        if (WriteHook && !WriteHook(written)) {
            errno = ENOSPC;
            break;
        }
        std::int64_t piece = std::min(count - done, Chunk);
        // A hole in the source stays a hole here, as a copy of a sparse file
        // does, while this file ends where it is written: nothing there to clear.
        if (position >= Size()) {
            // The hole is skipped in one step, however long, and is not cut to Chunk. Only the
            // position moves: the next write beyond it, or the ftruncate at the end, makes the gap
            // real.
            if (const std::int64_t hole = HoleAt(from.fd, fromOffset + done, count - done); hole > 0) {
                position += hole;
                written += hole;
                done += hole;
                continue;
            }
            piece = DataAt(from.fd, fromOffset + done, piece);
        }
        ssize_t moved = -1;
        if (inKernel) {
            off64_t in = fromOffset + done;
            off64_t out = position;
            moved = ::copy_file_range(from.fd, &in, fd, &out, static_cast<size_t>(piece), 0);
            // The errors listed here are not cured by copying through memory: EINTR is retried
            // below, the others end the copy.
            if (moved < 0 && errno != EINTR && errno != EIO && errno != ENOSPC && errno != EDQUOT) {
                // Not between these two files on this system: copy through memory.
                inKernel = false;
                continue;
            }
        } else {
            if (bounce.empty())
                bounce.resize(static_cast<std::size_t>(std::min(count, Chunk)));
            const std::int64_t got = ::pread(from.fd, bounce.data(), static_cast<size_t>(piece), fromOffset + done);
            moved = got;
            if (got > 0) {
                const std::int64_t put = Write(bounce.data(), got);
                if (put != got) {
                    // Write has already advanced position and written for these bytes, so only
                    // done is counted here. The continue below skips the shared bookkeeping for
                    // the same reason.
                    done += std::max<std::int64_t>(put, 0);
                    break;
                }
                done += got;
                continue;
            }
        }
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (moved == 0)
            break;
        StartWriting(position, moved);
        position += moved;
        written += moved;
        done += moved;
    }
    // A copy that ends in a hole gives the file its length.
    if (done > 0 && position > Size() && ::ftruncate(fd, position) != 0)
        return -1;
    if (done == 0 && count > 0)
        return -1;
    return done;
}

void TRiffFile::StartWriting(std::int64_t offset, std::int64_t count)
{
    // Starts write-out without waiting and promises no durability, which is Sync's part. A count
    // of 0 would mean "to the end of the file", hence the test.
    if (fd >= 0 && count > 0)
        ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

bool TRiffFile::ReadExactly(void* buffer, std::int64_t count)
{
    return Read(buffer, count) == count;
}

bool TRiffFile::WriteExactly(const void* buffer, std::int64_t count)
{
    return Write(buffer, count) == count;
}

std::int64_t TRiffFile::Size() const
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

std::int64_t TRiffFile::Seek(std::int64_t offset, int whence)
{
    if (fd < 0)
        return -1;
    std::int64_t base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = position;
        break;
    case SEEK_END:
        base = Size();
        if (base < 0)
            return -1;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    // Only a positive offset can overflow, since base is not negative. Seeking past the end is
    // allowed; nothing is read or changed until the next transfer.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    position = base + offset;
    return position;
}

// On success the position is at the chunk's data, or 4 bytes further, after the form type, for the
// four container ids. On failure both position and chunk are as before.
bool TRiffFile::Descend(TChunkInfo& chunk)
{
    const std::int64_t start = position;
    unsigned char header[8];
    if (!ReadExactly(header, 8)) {
        position = start;
        return false;
    }
    TChunkInfo found;
    found.ckid = GetLE32(header);
    found.cksize = GetLE32(header + 4);
    found.dataOffset = position;
    if (found.ckid == FourCC_RIFF || found.ckid == FourCC_LIST || found.ckid == FourCC_RF64 ||
        found.ckid == FourCC_BW64) {
        unsigned char type[4];
        if (!ReadExactly(type, 4)) {
            position = start;
            return false;
        }
        found.fccType = GetLE32(type);
    }
    chunk = found;
    return true;
}

bool TRiffFile::Ascend(TChunkInfo& chunk)
{
    if (chunk.dirty) {
        const std::int64_t end = position;
        const std::int64_t size = end - chunk.dataOffset;
        // A size over 32 bits is accepted only for a wide chunk, whose field then holds 0xFFFFFFFF
        // while the true size is left in cksize.
        if (size < 0 || (size > UINT32_MAX && !chunk.wide))
            return false;
        unsigned char field[4];
        PutLE32(field, chunk.wide ? UINT32_MAX : static_cast<std::uint32_t>(size));
        position = chunk.dataOffset - 4;
        if (!WriteExactly(field, 4))
            return false;
        position = end;
        // Chunks start on even offsets, and the pad byte is not part of the size. With data at 20
        // and the position at 25, 5 is written at offset 16 and the pad moves the position to 26.
        if (size & 1) {
            const unsigned char pad = 0;
            if (!WriteExactly(&pad, 1))
                return false;
        }
        chunk.cksize = static_cast<std::uint64_t>(size);
        chunk.dirty = false;
        return true;
    }
    // Leaves room for the data offset, the size and a pad byte, so a damaged size cannot overflow
    // the sum below.
    if (chunk.cksize > static_cast<std::uint64_t>(INT64_MAX - chunk.dataOffset - 1))
        return false;
    position = chunk.dataOffset + static_cast<std::int64_t>(chunk.cksize + (chunk.cksize & 1));
    return true;
}

bool TRiffFile::CreateChunk(TChunkInfo& chunk, TChunkKind kind)
{
    if (kind == TChunkKind::Riff)
        chunk.ckid = FourCC_RIFF;
    else if (kind == TChunkKind::List)
        chunk.ckid = FourCC_LIST;
    else if (kind == TChunkKind::Rf64)
        chunk.ckid = FourCC_RF64;
    else if (kind == TChunkKind::Bw64)
        chunk.ckid = FourCC_BW64;
    unsigned char header[12];
    PutLE32(header, chunk.ckid);
    // A provisional size, cut to 32 bits; Ascend overwrites it because dirty is set below.
    PutLE32(header + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk.cksize, UINT32_MAX)));
    PutLE32(header + 8, chunk.fccType);
    const std::int64_t length = kind == TChunkKind::Plain ? 8 : 12;
    const std::int64_t start = position;
    if (!WriteExactly(header, length)) {
        position = start;
        return false;
    }
    // Data starts right after the size field, so a container's size includes its 4-byte form type.
    chunk.dataOffset = start + 8;
    chunk.dirty = true;
    return true;
}

bool TRiffFile::Sync()
{
    if (SyncHook) {
        // A non-zero answer is used as the errno of a failed sync, and fsync is not called.
        if (const int failure = SyncHook()) {
            errno = failure;
            return false;
        }
    }
    return fd >= 0 && ::fsync(fd) == 0;
}

// The caller owns the returned descriptor and must close it.
int TRiffFile::DuplicateDescriptor() const
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

std::unique_ptr<TRiffFile> TRiffFile::Duplicate() const
{
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    auto twin = std::unique_ptr<TRiffFile>(new TRiffFile(copy));
    // The twin starts at the same place and then moves on its own; closing either object leaves
    // the other usable.
    twin->position = position;
    return twin;
}

TFileIdentity TRiffFile::Identity() const
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return IdentityOfStat(st);
}

int TRiffFile::Close()
{
    if (fd < 0)
        return EBADF;
    // The descriptor is gone after close(2) whatever it answers; never retry it.
    const int result = ::close(fd);
    // Keeps the destructor from closing the number again after the system may have given it to
    // another file; a second Close answers EBADF.
    fd = -1;
    return result == 0 ? 0 : (errno ? errno : EIO);
}

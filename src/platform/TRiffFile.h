#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/TFileIdentity.h"

using FOURCC = std::uint32_t;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
           static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8 |
           static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16 |
           static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24;
}

constexpr FOURCC FourCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC FourCC_LIST = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC FourCC_WAVE = MakeFourCC('W', 'A', 'V', 'E');
constexpr FOURCC FourCC_fmt = MakeFourCC('f', 'm', 't', ' ');
constexpr FOURCC FourCC_data = MakeFourCC('d', 'a', 't', 'a');
// Wave files past 4 GiB: their 32-bit sizes read 0xFFFFFFFF, and the "ds64"
// chunk after "WAVE" holds the real ones.
constexpr FOURCC FourCC_RF64 = MakeFourCC('R', 'F', '6', '4');
constexpr FOURCC FourCC_BW64 = MakeFourCC('B', 'W', '6', '4');
constexpr FOURCC FourCC_ds64 = MakeFourCC('d', 's', '6', '4');
constexpr FOURCC FourCC_JUNK = MakeFourCC('J', 'U', 'N', 'K');

// One chunk as found by Descend or made by CreateChunk.
struct TChunkInfo {
    FOURCC ckid = 0;
    std::uint64_t cksize = 0;    // as the header says, or as the "ds64" chunk says
    FOURCC fccType = 0;          // form type of a RIFF, RF64, BW64 or LIST chunk
    std::int64_t dataOffset = 0; // first byte behind the 8-byte chunk header
    bool dirty = false;          // made by CreateChunk: Ascend writes its real size
    // The size lives in a "ds64" chunk: Ascend writes 0xFFFFFFFF in the
    // chunk's own field, whatever the size, as 64-bit files have it.
    bool wide = false;
};

// A RIFF file on a POSIX descriptor with 64-bit offsets. The position is
// kept here, so reads and writes cost one system call each and seeking
// costs none. Reads and writes go straight to the caller's buffer.
class TRiffFile {
public:
    enum class TMode {
        Read,      // existing file, read only
        Create,    // create or truncate, write only
        CreateNew, // create a file that must not exist yet, write only
    };
    enum class TChunkKind { Plain, Riff, List, Rf64, Bw64 };

    // nullptr on failure, with errno telling why.
    static std::unique_ptr<TRiffFile> Open(const std::string& name, TMode mode);
    // Takes over a descriptor open for writing.
    static std::unique_ptr<TRiffFile> Adopt(int fd);
    ~TRiffFile();
    TRiffFile(const TRiffFile&) = delete;
    TRiffFile& operator=(const TRiffFile&) = delete;

    // Reads the chunk header at the current position (and the form type of
    // a RIFF or LIST chunk) and stays behind it. False when the header is
    // not all there.
    [[nodiscard]] bool Descend(TChunkInfo& chunk);
    // Moves behind the chunk (and its pad byte); a chunk made by CreateChunk
    // gets its real size written first.
    [[nodiscard]] bool Ascend(TChunkInfo& chunk);
    // Writes a chunk header (with form type for Riff and List) at the current position.
    [[nodiscard]] bool CreateChunk(TChunkInfo& chunk, TChunkKind kind);

    // Bytes transferred; fewer than asked only at the end of the file (read)
    // or on failure after some progress; -1 when nothing could be done.
    std::int64_t Read(void* buffer, std::int64_t count);
    [[nodiscard]] std::int64_t Write(const void* buffer, std::int64_t count);
    // Copies count bytes from another file's offset to the current position
    // inside the kernel where it can (no trip through our memory). Bytes
    // copied; fewer at the source's end or on a failure after some progress;
    // -1 when nothing could be copied.
    [[nodiscard]] std::int64_t CopyFrom(const TRiffFile& from, std::int64_t fromOffset, std::int64_t count);
    // whence as for lseek; the new position, or -1.
    std::int64_t Seek(std::int64_t offset, int whence);
    std::int64_t Position() const { return position; }
    std::int64_t Size() const;
    // Flushes the file's data to the disk.
    [[nodiscard]] bool Sync();
    // Starts bytes offset … offset + count − 1 on their way to the disk and
    // returns at once, so that the flush that ends a save finds little left.
    void StartWriting(std::int64_t offset, std::int64_t count);
    // A second object on the same open file with a position of its own, or
    // nullptr (errno tells why).
    std::unique_ptr<TRiffFile> Duplicate() const;
    TFileIdentity Identity() const;
    // 0 on success, else the error number. The descriptor is released either way.
    [[nodiscard]] int Close();
    bool IsOpen() const { return fd >= 0; }
    int Descriptor() const { return fd; }
    // A new descriptor of the open file, close-on-exec, for a reader on
    // another thread; -1 when none is left.
    int DuplicateDescriptor() const;

    // For tests: asked before every write with the bytes this file has
    // written so far; false makes the write fail as a full disk would.
    using TWriteHook = std::function<bool(std::int64_t writtenSoFar)>;
    static void SetWriteHook(TWriteHook hook);
    // For tests: asked before every flush; an error number makes it fail with that error.
    using TSyncHook = std::function<int()>;
    static void SetSyncHook(TSyncHook hook);

private:
    explicit TRiffFile(int fd) : fd(fd) {}
    [[nodiscard]] bool ReadExactly(void* buffer, std::int64_t count);
    [[nodiscard]] bool WriteExactly(const void* buffer, std::int64_t count);

    int fd;
    std::int64_t position = 0;
    std::int64_t written = 0;
};

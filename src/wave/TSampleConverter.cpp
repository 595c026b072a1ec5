#include "wave/TSampleConverter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <memory>

#include "platform/FileServices.h"
#include "platform/TRiffFile.h"
#include "wave/TAlias.h"
#include "wave/TRiffWave.h"

TSampleConverter::TSampleConverter(const TWaveFormat& from, const TWaveFormat& to)
    : from(from), to(to), mix(TChannelMix::Plain(from.nChannels, to.nChannels))
{
}

// A mix made for other channel counts is dropped for Plain, because Convert() asks it for weights
// by the channel numbers of these two formats.
TSampleConverter::TSampleConverter(const TWaveFormat& from, const TWaveFormat& to, TChannelMix mix)
    : from(from), to(to), mix(mix.From() == from.nChannels && mix.To() == to.nChannels
                                  ? std::move(mix)
                                  : TChannelMix::Plain(from.nChannels, to.nChannels))
{
}

// The sample rate is not compared. The float test is needed besides the depth, since 32-bit
// integers and 32-bit floats have the same size.
bool TSampleConverter::Needed(const TWaveFormat& from, const TWaveFormat& to)
{
    return from.nChannels != to.nChannels || from.wBitsPerSample != to.wBitsPerSample || from.IsFloat() != to.IsFloat();
}

// Reads one little-endian sample and divides integers by 2^(bits - 1), so the lowest value gives
// exactly -1.0 and the highest falls just short of 1.0.
double TSampleConverter::Decode(const unsigned char* at) const
{
    switch (from.SampleSize()) {
    case 1:
        // 8-bit samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 127 /
        // 128.
        return (at[0] - 128) / 128.0;
    case 2:
        // The cast to 16 bits brings the sign back: bytes 00 80 make 32768, which becomes -32768
        // and so -1.0.
        return static_cast<std::int16_t>(at[0] | at[1] << 8) / 32768.0;
    case 3: {
        // The top byte shifted into place carries the sign.
        const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 8 |
                                                             static_cast<std::uint32_t>(at[1]) << 16 |
                                                             static_cast<std::uint32_t>(at[2]) << 24) >> 8;
        return value / 8388608.0;
    }
    default: {
        const std::uint32_t word = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                   static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
        if (!from.IsFloat())
            return static_cast<std::int32_t>(word) / 2147483648.0;
        const float value = std::bit_cast<float>(word);
        // Finite values pass even beyond full scale. Infinity becomes full scale and NaN silence,
        // since either would spoil every sum it enters and NaN has no integer to become in
        // Encode().
        return std::isfinite(value) ? value : std::isinf(value) ? (value > 0 ? 1.0 : -1.0) : 0.0;
    }
    }
}

void TSampleConverter::Encode(double value, unsigned char* at) const
{
    // Float output is not limited, so values beyond full scale survive from float to float.
    if (to.IsFloat()) {
        const auto word = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<unsigned char>(word >> (8 * i));
        return;
    }
    const unsigned bytes = to.SampleSize();
    const double scale = std::ldexp(1.0, static_cast<int>(bytes * 8 - 1));
    // The clamp must come before the cast, as a double too large for the integer has no defined
    // result. At 16 bits 1.0 scales to 32768 and is held at 32767, while -1.0 gives -32768
    // exactly.
    const auto whole = static_cast<std::int64_t>(
        std::clamp(std::round(value * scale), -scale, scale - 1));
    if (bytes == 1) {
        // Moves -128..127 to the unsigned 0..255, so that silence is written as 128.
        at[0] = static_cast<unsigned char>(whole + 128);
        return;
    }
    for (unsigned i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(whole) >> (8 * i));
}

void TSampleConverter::Convert(const unsigned char* in, std::int64_t frames, unsigned char* out) const
{
    const unsigned inSample = from.SampleSize(), outSample = to.SampleSize();
    const unsigned inChannels = from.nChannels, outChannels = to.nChannels;
    // More than a format can have never comes: Supported() stops at 32.
    constexpr unsigned MostChannels = 32;
    double decoded[MostChannels];
    // Keeps the decoding inside the fixed array whatever the format claims.
    const unsigned used = std::min(inChannels, MostChannels);
    for (std::int64_t f = 0; f < frames; ++f) {
        // The whole frame is decoded before anything is encoded, because an output channel may
        // draw on any of the input channels.
        for (unsigned c = 0; c < used; ++c)
            decoded[c] = Decode(in + std::size_t{c} * inSample);
        for (unsigned c = 0; c < outChannels; ++c) {
            double value = 0.0;
            for (unsigned i = 0; i < used; ++i)
                if (const double weight = mix.Weight(c, i); weight != 0.0)
                    value += weight * decoded[i];
            Encode(value / mix.Divisor(c), out + std::size_t{c} * outSample);
        }
        in += std::size_t{inSample} * inChannels;
        out += std::size_t{outSample} * outChannels;
    }
}

namespace {

// Bounds the memory whatever a block's length: 65536 frames of 16-bit stereo take 262144 bytes,
// and 32 channels of 4 bytes take 8388608, which still fits the 32-bit count given to Read().
constexpr std::int64_t PieceFrames = 65536;
// What one wave file's data chunk can hold behind its headers.
constexpr std::int64_t MostDataBytes = 0xFFFFFFFFll - 64;

} // namespace

bool NeedsConversion(const std::vector<TBlock>& entries, const TWaveFormat& to)
{
    for (const TBlock& entry : entries) {
        TAlias* source = entry.Source();
        const TRiffWave* reader = source ? source->Reader(false) : nullptr;
        // Silence and sources without a reader have no samples to convert and do not ask for it.
        if (reader && TSampleConverter::Needed(reader->Format(), to))
            return true;
    }
    return false;
}

unsigned MostSourceChannels(const std::vector<TBlock>& entries)
{
    unsigned most = 0;
    for (const TBlock& entry : entries) {
        TAlias* source = entry.Source();
        const TRiffWave* reader = source ? source->Reader(false) : nullptr;
        if (reader && reader->Format().Supported())
            most = std::max<unsigned>(most, reader->Format().nChannels);
    }
    return most;
}

namespace {

std::int64_t FramesOf(const std::vector<TBlock>& entries)
{
    std::int64_t frames = 0;
    // Counts just the blocks WriteBlocks() will write, so the size check and the file agree.
    for (const TBlock& entry : entries)
        frames += entry.Data ? entry.Length() : 0;
    return frames;
}

// The cache folder, if it has room for bytes; the failure's errno otherwise.
// meant receives the folder it was to be, found or not.
std::optional<std::string> FolderWithRoom(std::int64_t bytes, std::string* meant, int& error)
{
    // Cleared so that a value left by an earlier call is not taken for this failure's reason; if
    // none is set, ENOENT stands in.
    errno = 0;
    const std::optional<std::string> folder = CacheFolder(meant);
    if (!folder) {
        error = errno ? errno : ENOENT;
        return std::nullopt;
    }
    const std::optional<std::uint64_t> free = FreeSpace(*folder);
    // Free space that cannot be found out is no refusal; the writes then show whether there is
    // room. The extra 64 bytes are for the headers.
    if (free && *free < static_cast<std::uint64_t>(bytes) + 64) {
        error = ENOSPC;
        return std::nullopt;
    }
    return folder;
}

// A new file of a free name in folder, or null with the failure's errno.
std::unique_ptr<TRiffFile> CreateTempFile(const std::string& folder, std::string& path, int& error)
{
    // A name another program takes between the choice and the creation is
    // tried again with the next free one.
    std::unique_ptr<TRiffFile> out;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        const std::optional<std::string> name = MakeTempName(folder, "paste");
        if (!name) {
            error = EEXIST;
            return nullptr;
        }
        path = *name;
        out = TRiffFile::Open(path, TRiffFile::TMode::CreateNew);
        // Only a name already taken is worth another try. Any other error ends the search at once,
        // as EIO if errno holds nothing.
        if (!out && errno != EEXIST) {
            error = errno ? errno : EIO;
            return nullptr;
        }
    }
    if (!out)
        error = EEXIST;
    return out;
}

// Opens the RIFF and data chunks, with the format between them.
bool WriteHeaders(TRiffFile& out, const TWaveFormat& to, TChunkInfo& riff, TChunkInfo& data)
{
    TChunkInfo fmt;
    riff.fccType = FourCC_WAVE;
    fmt.ckid = FourCC_fmt;
    data.ckid = FourCC_data;
    unsigned char formatBytes[16];
    to.ToBytes(formatBytes);
    // The fmt chunk is closed before data is opened, as the two lie side by side inside RIFF. riff
    // and data stay open for the caller, who must ascend from them once the frames are written.
    return out.CreateChunk(riff, TRiffFile::TChunkKind::Riff) && out.CreateChunk(fmt, TRiffFile::TChunkKind::Plain) &&
           out.Write(formatBytes, sizeof formatBytes) == static_cast<std::int64_t>(sizeof formatBytes) &&
           out.Ascend(fmt) && out.CreateChunk(data, TRiffFile::TChunkKind::Plain);
}

// The buffers one block's conversion goes through, piece by piece.
struct TPieceBuffers {
    // Resized for each block, as the sources may differ in frame size.
    std::vector<unsigned char> in;
    // Sized once by WriteBlocks() for a full piece in the target format.
    std::vector<unsigned char> converted;
};

// Appends the block's frames, converted to to; false when a write fails.
bool WriteConverted(TRiffFile& out, const TBlock& block, const TWaveFormat& to, TChannelFold fold,
                    TPieceBuffers& buffers)
{
    // A reader of its own: the sources' readers keep their places for the
    // documents and players that use them.
    TAlias* source = block.Source();
    TRiffWave* shared = source ? source->Reader(false) : nullptr;
    std::unique_ptr<TRiffWave> tap = shared ? shared->Twin(nullptr) : nullptr;
    // A source the engine could not read has no frames to give: silence.
    const TWaveFormat from = tap && tap->Format().Supported() ? tap->Format() : to;
    if (tap)
        tap->SeekFrame(block.PhysicalStartSample);
    const TSampleConverter converter(
        from, to,
        fold == TChannelFold::Mix && tap ? TChannelMix::Mix(from.nChannels, to.nChannels, tap->ChannelMask())
                                         : TChannelMix::Plain(from.nChannels, to.nChannels));
    // A piece of the source's frames, however wide: up to 32 channels of 4 bytes.
    buffers.in.resize(static_cast<std::size_t>(PieceFrames * from.FrameSize()));
    const std::int64_t length = block.Length();
    // Once set it stays so for the rest of the block: no more reads, only silence, and the block
    // still gets its full length.
    bool dry = !tap || !tap->Format().Supported();
    for (std::int64_t done = 0; done < length;) {
        const std::int64_t piece = std::min(length - done, PieceFrames);
        const std::int64_t wanted = piece * from.FrameSize();
        std::int64_t got = 0;
        // What a file cut short no longer holds reads as silence, as it plays.
        while (!dry && got < wanted) {
            // A read may give less than asked for, so it is repeated until the piece is full or
            // the source has nothing left.
            const std::int32_t n = tap->Read(buffers.in.data() + got, static_cast<std::int32_t>(wanted - got));
            if (n <= 0)
                dry = true;
            else
                got += n;
        }
        // Fills what the reads left open. The byte depends on the source's format: a zero in 8-bit
        // samples would be the lowest value and not silence.
        std::fill(buffers.in.begin() + got, buffers.in.begin() + wanted, from.SilenceByte());
        converter.Convert(buffers.in.data(), piece, buffers.converted.data());
        // ConvertIntoCache reads errno after a failed write, so it must hold nothing older.
        errno = 0;
        const std::int64_t bytes = piece * to.FrameSize();
        if (out.Write(buffers.converted.data(), bytes) != bytes)
            return false;
        done += piece;
    }
    return true;
}

// Writes every data block's frames after each other, each block then naming
// its place in the new file; the frames written, or -1 when a write fails.
std::int64_t WriteBlocks(TRiffFile& out, std::vector<TBlock>& blocks, const TWaveFormat& to, TChannelFold fold)
{
    TPieceBuffers buffers;
    buffers.converted.resize(static_cast<std::size_t>(PieceFrames * to.FrameSize()));
    std::int64_t written = 0; // frames
    for (TBlock& block : blocks) {
        if (!block.Data)
            continue;
        if (!WriteConverted(out, block, to, fold, buffers))
            return -1;
        const std::int64_t length = block.Length();
        // Only the physical place changes; the logical one is left alone. Data blocks of 1000 and
        // 500 frames come to read 0..999 and 1000..1499 of the new file.
        block.PhysicalStartSample = static_cast<std::int32_t>(written);
        block.PhysicalEndSample = static_cast<std::int32_t>(written + length - 1);
        written += length;
    }
    return written;
}

} // namespace

TConvertedBlocks ConvertIntoCache(const std::vector<TBlock>& entries, const TWaveFormat& to, TWindowBase* owner,
                                  TChannelFold fold)
{
    TConvertedBlocks result;
    result.blocks = entries;
    const std::int64_t frames = FramesOf(entries);
    if (frames == 0)
        return result;
    if (frames * to.FrameSize() > MostDataBytes) {
        result.error = EFBIG;
        return result;
    }
    const std::optional<std::string> folder = FolderWithRoom(frames * to.FrameSize(), &result.folder, result.error);
    if (!folder)
        return result;
    std::string path;
    std::unique_ptr<TRiffFile> out = CreateTempFile(*folder, path, result.error);
    if (!out)
        return result;
    auto fail = [&](int error) {
        out.reset();
        // The failure is what the caller hears of; a name left behind is only litter.
        (void)DeleteFile(path);
        result.error = error ? error : EIO;
        result.blocks = entries;
        return result;
    };

    TChunkInfo riff, data;
    errno = 0;
    if (!WriteHeaders(*out, to, riff, data))
        return fail(errno);
    const std::int64_t written = WriteBlocks(*out, result.blocks, to, fold);
    if (written < 0)
        return fail(errno);
    errno = 0;
    if (!out->Ascend(data) || !out->Ascend(riff))
        return fail(errno);
    const int closed = out->Close();
    out.reset();
    if (closed != 0)
        return fail(closed);

    auto reader = std::make_unique<TRiffWave>(path.c_str(), owner);
    // The open reader keeps the samples; a name that stays is only litter.
    (void)DeleteFile(path);
    if (!reader->OpenSucceeded() || reader->NumberOfSamples() != static_cast<std::uint32_t>(written)) {
        result.error = EIO;
        result.blocks = entries;
        return result;
    }
    result.source = new TAlias(std::move(reader));
    for (TBlock& block : result.blocks) {
        if (!block.Data)
            continue;
        block.Data = result.source;
        block.ReferenceCountAddress = &result.source->ReferenceCount;
    }
    return result;
}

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

TSampleConverter::TSampleConverter(const TWaveFormat& from, const TWaveFormat& to) : from(from), to(to) {}

bool TSampleConverter::Needed(const TWaveFormat& from, const TWaveFormat& to)
{
    return from.nChannels != to.nChannels || from.wBitsPerSample != to.wBitsPerSample || from.IsFloat() != to.IsFloat();
}

double TSampleConverter::Decode(const unsigned char* at) const
{
    switch (from.SampleSize()) {
    case 1:
        return (at[0] - 128) / 128.0;
    case 2:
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
        return std::isfinite(value) ? value : std::isinf(value) ? (value > 0 ? 1.0 : -1.0) : 0.0;
    }
    }
}

void TSampleConverter::Encode(double value, unsigned char* at) const
{
    if (to.IsFloat()) {
        const auto word = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<unsigned char>(word >> (8 * i));
        return;
    }
    const unsigned bytes = to.SampleSize();
    const double scale = std::ldexp(1.0, static_cast<int>(bytes * 8 - 1));
    const auto whole = static_cast<std::int64_t>(
        std::clamp(std::round(value * scale), -scale, scale - 1));
    if (bytes == 1) {
        at[0] = static_cast<unsigned char>(whole + 128);
        return;
    }
    for (unsigned i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(whole) >> (8 * i));
}

void TSampleConverter::Convert(const unsigned char* in, std::int64_t frames, unsigned char* out) const
{
    const unsigned inSample = from.SampleSize(), outSample = to.SampleSize();
    const bool inStereo = from.nChannels == 2, outStereo = to.nChannels == 2;
    for (std::int64_t f = 0; f < frames; ++f) {
        const double left = Decode(in);
        const double right = inStereo ? Decode(in + inSample) : left;
        in += inSample * from.nChannels;
        if (outStereo) {
            Encode(left, out);
            Encode(right, out + outSample);
        } else {
            Encode(inStereo ? (left + right) / 2 : left, out);
        }
        out += outSample * to.nChannels;
    }
}

namespace {

constexpr std::int64_t PieceFrames = 65536;
// What one wave file's data chunk can hold behind its headers.
constexpr std::int64_t MostDataBytes = 0xFFFFFFFFll - 64;

} // namespace

bool NeedsConversion(const std::vector<TBlock>& entries, const TWaveFormat& to)
{
    for (const TBlock& entry : entries) {
        TAlias* source = entry.Source();
        const TRiffWave* reader = source ? source->Reader(false) : nullptr;
        if (reader && TSampleConverter::Needed(reader->Format(), to))
            return true;
    }
    return false;
}

TConvertedBlocks ConvertIntoCache(const std::vector<TBlock>& entries, const TWaveFormat& to, TWindowBase* owner)
{
    TConvertedBlocks result;
    result.blocks = entries;
    std::int64_t frames = 0;
    for (const TBlock& entry : entries)
        frames += entry.Data ? entry.Length() : 0;
    if (frames == 0)
        return result;
    if (frames * to.FrameSize() > MostDataBytes) {
        result.error = EFBIG;
        return result;
    }
    errno = 0;
    const std::optional<std::string> folder = CacheFolder(&result.folder);
    if (!folder) {
        result.error = errno ? errno : ENOENT;
        return result;
    }
    const std::optional<std::uint64_t> free = FreeSpace(*folder);
    if (free && *free < static_cast<std::uint64_t>(frames * to.FrameSize()) + 64) {
        result.error = ENOSPC;
        return result;
    }
    // A name another program takes between the choice and the creation is
    // tried again with the next free one.
    std::string path;
    std::unique_ptr<TRiffFile> out;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        const std::optional<std::string> name = MakeTempName(*folder, "paste");
        if (!name) {
            result.error = EEXIST;
            return result;
        }
        path = *name;
        out = TRiffFile::Open(path, TRiffFile::TMode::CreateNew);
        if (!out && errno != EEXIST) {
            result.error = errno ? errno : EIO;
            return result;
        }
    }
    if (!out) {
        result.error = EEXIST;
        return result;
    }
    auto fail = [&](int error) {
        out.reset();
        DeleteFile(path);
        result.error = error ? error : EIO;
        result.blocks = entries;
        return result;
    };

    TChunkInfo riff, fmt, data;
    riff.fccType = FourCC_WAVE;
    fmt.ckid = FourCC_fmt;
    data.ckid = FourCC_data;
    unsigned char formatBytes[16];
    to.ToBytes(formatBytes);
    errno = 0;
    if (!out->CreateChunk(riff, TRiffFile::TChunkKind::Riff) || !out->CreateChunk(fmt, TRiffFile::TChunkKind::Plain) ||
        out->Write(formatBytes, sizeof formatBytes) != static_cast<std::int64_t>(sizeof formatBytes) ||
        !out->Ascend(fmt) || !out->CreateChunk(data, TRiffFile::TChunkKind::Plain))
        return fail(errno);

    // Room for a piece of the widest frame there is: stereo of 4 bytes.
    std::vector<unsigned char> in(static_cast<std::size_t>(PieceFrames * 8));
    std::vector<unsigned char> converted(static_cast<std::size_t>(PieceFrames * to.FrameSize()));
    std::int64_t written = 0; // frames
    for (TBlock& block : result.blocks) {
        TAlias* source = block.Source();
        if (!block.Data)
            continue;
        // A reader of its own: the sources' readers keep their places for
        // the documents and players that use them.
        TRiffWave* shared = source ? source->Reader(false) : nullptr;
        std::unique_ptr<TRiffWave> tap = shared ? shared->Twin(nullptr) : nullptr;
        // A source the engine could not read has no frames to give: silence.
        const TWaveFormat from = tap && tap->Format().Supported() ? tap->Format() : to;
        if (tap)
            tap->SeekFrame(block.PhysicalStartSample);
        const TSampleConverter converter(from, to);
        const std::int64_t length = block.Length();
        bool dry = !tap || !tap->Format().Supported();
        for (std::int64_t done = 0; done < length;) {
            const std::int64_t piece = std::min(length - done, PieceFrames);
            const std::int64_t wanted = piece * from.FrameSize();
            std::int64_t got = 0;
            // What a file cut short no longer holds reads as silence, as it plays.
            while (!dry && got < wanted) {
                const std::int32_t n = tap->Read(in.data() + got, static_cast<std::int32_t>(wanted - got));
                if (n <= 0)
                    dry = true;
                else
                    got += n;
            }
            std::fill(in.begin() + got, in.begin() + wanted, from.SilenceByte());
            converter.Convert(in.data(), piece, converted.data());
            errno = 0;
            const std::int64_t bytes = piece * to.FrameSize();
            if (out->Write(converted.data(), bytes) != bytes)
                return fail(errno);
            done += piece;
        }
        const std::int32_t start = static_cast<std::int32_t>(written);
        block.PhysicalStartSample = start;
        block.PhysicalEndSample = static_cast<std::int32_t>(written + length - 1);
        written += length;
    }
    errno = 0;
    if (!out->Ascend(data) || !out->Ascend(riff))
        return fail(errno);
    const int closed = out->Close();
    out.reset();
    if (closed != 0)
        return fail(closed);

    auto reader = std::make_unique<TRiffWave>(path.c_str(), owner);
    DeleteFile(path);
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

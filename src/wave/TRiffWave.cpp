#include "wave/TRiffWave.h"

#include <algorithm>
#include <cstdio>

namespace {

// File positions and byte counts are 64-bit here; the stored fields keep
// their 32-bit meaning.
std::int32_t AsInt32(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

} // namespace

TRiffWave::TRiffWave(const char* name, TWindowBase* owner) : TError(owner)
{
    if (name)
        TRiffWave::Open(name);
}

TRiffWave::~TRiffWave()
{
    TRiffWave::Close();
}

void TRiffWave::Close()
{
    if (file) {
        if (file->Close() != 0)
            Error(16, FileName());
        else
            file.reset();
    }
    fileName.reset();
}

std::string TRiffWave::FileName() const
{
    return fileName ? *fileName : std::string();
}

std::int32_t TRiffWave::TimeToSample(const TTime& time) const
{
    return ::TimeToSample(time, AsInt32(SamplesPerSec()));
}

TTime TRiffWave::SampleToTime(std::int32_t sample) const
{
    return ::SampleToTime(sample, AsInt32(SamplesPerSec()));
}

void TRiffWave::SetFastForward(const TTime& interval, const TTime& width)
{
    // Signed 32-bit products with the division last, as stored settings expect.
    auto bytes = [this](const TTime& time) {
        const std::int64_t product =
            static_cast<std::int64_t>(TimeToSample(time)) * Channels() * BitsPerSample();
        return static_cast<std::uint32_t>(AsInt32(static_cast<std::uint32_t>(product)) / 8);
    };
    intervalBytes = bytes(interval);
    widthBytes = bytes(width);
    playMode = FastForward;
}

void TRiffWave::SetAlternateMode(const TTime& interval, const TTime& width)
{
    SetFastForward(interval, width);
    playMode = Alternate;
}

TTime TRiffWave::FastForwardInterval() const
{
    if (playMode != FastForward || Channels() == 0)
        return SampleToTime(1);
    return SampleToTime(AsInt32(intervalBytes / Channels() / format.SampleSize()));
}

TTime TRiffWave::FastForwardWidth() const
{
    if (playMode != FastForward || Channels() == 0)
        return SampleToTime(1);
    return SampleToTime(AsInt32(widthBytes / Channels() / format.SampleSize()));
}

std::int32_t TRiffWave::CurrentSample() const
{
    if (!file || Channels() == 0)
        return 0;
    const auto offset = static_cast<std::uint32_t>(file->Position() - dataOffset);
    return AsInt32(offset / Channels() / format.SampleSize());
}

std::uint32_t TRiffWave::NumberOfSamples() const
{
    const unsigned bytesPerSample = BitsPerSample() / 8u;
    if (bytesPerSample == 0 || Channels() == 0)
        return 0;
    return dataChunkSize / bytesPerSample / Channels();
}

void TRiffWave::Open(const char* name)
{
    openSucceeded = false;
    fileName = std::make_unique<std::string>(name ? name : "");
    file = TRiffFile::Open(*fileName, TRiffFile::TMode::Read);
    if (!file) {
        Error(10, *fileName);
        return;
    }
    TChunkInfo riff;
    if (!file->Descend(riff)) {
        Error(17, *fileName);
        return;
    }
    if (riff.ckid != FourCC_RIFF) {
        Error(11, *fileName);
        return;
    }
    if (riff.fccType != FourCC_WAVE) {
        Error(12, *fileName);
        return;
    }
    TChunkInfo fmt;
    if (!file->Descend(fmt)) {
        Error(17, *fileName);
        return;
    }
    if (fmt.ckid != FourCC_fmt) {
        Error(13, *fileName);
        return;
    }
    // A short read leaves zeros, which no check below mistakes for a good header.
    unsigned char formatBytes[16] = {};
    file->Read(formatBytes, sizeof formatBytes);
    format = TWaveFormat::FromBytes(formatBytes);
    unsigned char header[8] = {};
    const std::int64_t headerRead = file->Read(header, sizeof header);
    dataChunkId = MakeFourCC(static_cast<char>(header[0]), static_cast<char>(header[1]),
                             static_cast<char>(header[2]), static_cast<char>(header[3]));
    dataChunkSize = static_cast<std::uint32_t>(header[4]) | static_cast<std::uint32_t>(header[5]) << 8 |
                    static_cast<std::uint32_t>(header[6]) << 16 | static_cast<std::uint32_t>(header[7]) << 24;
    if (dataChunkId != FourCC_data || headerRead != static_cast<std::int64_t>(sizeof header)) {
        Error(14, *fileName);
        return;
    }
    dataOffset = file->Position();

    // The frame arithmetic knows 8-bit and 16-bit samples only, and a stream
    // without channels or rate has no frames to show.
    char reason[160] = {};
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
        std::snprintf(reason, sizeof reason, "it has %u bits per sample; only 8-bit and 16-bit samples can be read",
                      static_cast<unsigned>(format.wBitsPerSample));
    else if (format.nChannels == 0)
        std::snprintf(reason, sizeof reason, "its format names no channels");
    else if (format.nSamplesPerSec == 0)
        std::snprintf(reason, sizeof reason, "its format gives a sample rate of 0");
    if (reason[0]) {
        Error(0, "File \"" + *fileName + "\" cannot be opened: " + reason + ".");
        return;
    }

    // A data chunk that claims more than the file holds (a recording that
    // was cut short) is taken for what is really there.
    const std::int64_t available = std::max<std::int64_t>(0, file->Size() - dataOffset);
    if (dataChunkSize > available)
        dataChunkSize = static_cast<std::uint32_t>(available);
    bytesIntoWidth = 0;
    openSucceeded = true;
}

void TRiffWave::Seek(const TTime& time)
{
    if (!file)
        return;
    const std::int64_t position =
        static_cast<std::int64_t>(TimeToSample(time)) * format.FrameSize() + dataOffset;
    if (file->Seek(position, SEEK_SET) == -1)
        Error(18, FileName());
    else
        bytesIntoWidth = 0;
}

std::int64_t TRiffWave::ReadOnce(void* buffer, std::int64_t count)
{
    std::int64_t got = file->Read(buffer, count);
    if (got == -1)
        got = file->Read(buffer, count);
    return got;
}

std::int32_t TRiffWave::Read(void* buffer, std::int32_t count)
{
    // The file's own position throughout: a document that reads its own
    // file answers CurrentSample() with its logical position instead.
    if (!file || count <= 0)
        return 0;
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0)
        return 0;
    // Whole frames of the data chunk only, never a byte of what follows it,
    // and never past the limit, counted in frames so no rounding of times
    // can let a read run on.
    const std::int64_t dataFrames = dataChunkSize / frameSize;
    const std::int64_t limitFrame = frameLimit >= 0 ? frameLimit : std::int64_t{TimeToSample(limit)};
    const std::int64_t endByte = dataOffset + std::min(dataFrames, limitFrame) * frameSize;
    const std::int64_t left = endByte - file->Position();
    if (left <= 0)
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, count));
    if (playMode == Normal || (playMode == FastForward && widthBytes >= intervalBytes))
        return static_cast<std::int32_t>(ReadOnce(buffer, n));
    if (playMode == FastForward)
        return ReadFastForward(static_cast<char*>(buffer), n, endByte);
    Warning(1, "alternate reading");
    return 0;
}

std::int32_t TRiffWave::ReadFastForward(char* buffer, std::int32_t n, std::int64_t endByte)
{
    std::int64_t total = 0;
    std::int64_t last = 0;
    while (total < n && file->Position() < endByte) {
        if (widthBytes == 0)
            break;
        if (bytesIntoWidth >= widthBytes) {
            // The width shrank since the last read: the current width is over.
            file->Seek(static_cast<std::int64_t>(intervalBytes) - widthBytes, SEEK_CUR);
            bytesIntoWidth = 0;
            continue;
        }
        const std::int64_t piece = std::min({static_cast<std::int64_t>(n) - total,
                                              static_cast<std::int64_t>(widthBytes - bytesIntoWidth),
                                              endByte - file->Position()});
        last = ReadOnce(buffer + total, piece);
        if (last <= 0)
            break;
        total += last;
        bytesIntoWidth += static_cast<std::uint32_t>(last);
        if (bytesIntoWidth == widthBytes) {
            file->Seek(static_cast<std::int64_t>(intervalBytes) - widthBytes, SEEK_CUR);
            bytesIntoWidth = 0;
        }
    }
    if (total == 0 && last == -1)
        return -1;
    return static_cast<std::int32_t>(total);
}

void TRiffWave::TakeFileOf(TRiffWave& other)
{
    file = std::move(other.file);
    fileName = std::make_unique<std::string>(other.FileName());
    format = other.format;
    dataOffset = other.dataOffset;
    dataChunkId = other.dataChunkId;
    dataChunkSize = other.dataChunkSize;
    openSucceeded = other.openSucceeded;
    bytesIntoWidth = 0;
}

std::unique_ptr<TRiffWave> TRiffWave::Twin(TWindowBase* owner) const
{
    std::unique_ptr<TRiffFile> shared = file ? file->Duplicate() : nullptr;
    if (!shared)
        return nullptr;
    auto twin = std::make_unique<TRiffWave>(nullptr, owner);
    twin->file = std::move(shared);
    twin->fileName = std::make_unique<std::string>(FileName());
    twin->format = format;
    twin->dataOffset = dataOffset;
    twin->dataChunkId = dataChunkId;
    twin->dataChunkSize = dataChunkSize;
    twin->openSucceeded = openSucceeded;
    return twin;
}

void TRiffWave::SeekFrame(std::int64_t frame)
{
    if (!file)
        return;
    if (file->Seek(std::max<std::int64_t>(frame, 0) * format.FrameSize() + dataOffset, SEEK_SET) != -1)
        bytesIntoWidth = 0;
}

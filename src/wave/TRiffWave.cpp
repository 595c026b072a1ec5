#include "wave/TRiffWave.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    const std::int64_t frames = (file->Position() - dataOffset) / Channels() / format.SampleSize();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, INT32_MIN, INT32_MAX));
}

std::uint32_t TRiffWave::NumberOfSamples() const
{
    return static_cast<std::uint32_t>(std::min<std::int64_t>(FileFrames(), UINT32_MAX));
}

std::int64_t TRiffWave::FileFrames() const
{
    const unsigned bytesPerSample = BitsPerSample() / 8u;
    if (bytesPerSample == 0 || Channels() == 0)
        return 0;
    return dataChunkSize / bytesPerSample / Channels();
}

std::uint32_t TRiffWave::ChannelMask() const
{
    if (formatChunk.size() < 24 || (formatChunk[0] | formatChunk[1] << 8) != 0xFFFE)
        return 0;
    return static_cast<std::uint32_t>(formatChunk[20]) | static_cast<std::uint32_t>(formatChunk[21]) << 8 |
           static_cast<std::uint32_t>(formatChunk[22]) << 16 | static_cast<std::uint32_t>(formatChunk[23]) << 24;
}

namespace {

// A chunk's name as "info" and tests print it: "fmt ", "LIST/INFO".
std::string ChunkName(FOURCC id, FOURCC type)
{
    std::string name;
    for (const FOURCC part : {id, type}) {
        if (!part)
            break;
        if (!name.empty())
            name += '/';
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<char>((part >> (8 * i)) & 0xFF);
            name += c >= 0x20 && c < 0x7F ? c : '?';
        }
    }
    return name;
}

} // namespace

namespace {

constexpr std::uint16_t TagPcm = 1;
constexpr std::uint16_t TagFloat = 3;
constexpr std::uint16_t TagExtensible = 0xFFFE;
// Above this the engine's microsecond times no longer name every frame.
constexpr std::uint32_t HighestRate = 768000;
constexpr std::uint16_t MostChannels = 32;

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// What a format tag stands for, in words a user may know.
std::string FormatName(std::uint16_t tag)
{
    switch (tag) {
    case 2:
        return "ADPCM";
    case 6:
        return "A-law";
    case 7:
        return "\u00b5-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x31:
        return "GSM 6.10";
    case 0x50:
        return "MPEG";
    case 0x55:
        return "MP3";
    default: {
        char text[48];
        std::snprintf(text, sizeof text, "format %u", static_cast<unsigned>(tag));
        return text;
    }
    }
}

} // namespace

// The format chunk's bytes as read; a length below 0 means none was found.
struct TRiffWave::TFormatBytes {
    unsigned char bytes[40] = {};
    std::int64_t length = -1;
};

namespace {

// The tag the samples really have: an extensible header's sub-format names
// it in its first two bytes; 0xFFFF marks one that is neither PCM nor float.
std::uint16_t PlainTag(std::uint16_t tag, const unsigned char* bytes, std::int64_t length)
{
    if (tag != TagExtensible)
        return tag;
    tag = length >= 26 && Le16(bytes + 16) >= 22 ? Le16(bytes + 24) : 0;
    if (tag != TagPcm && tag != TagFloat)
        tag = 0xFFFF;
    return tag;
}

// Why samples of this format are not opened, or "" when they are: integer
// PCM of 8, 16 or 24 bits and 32-bit float, 1 to 32 channels; a stream
// without channels or rate has no frames to show.
std::string UnsupportedReason(const TWaveFormat& format, std::uint16_t tag)
{
    char reason[160] = {};
    const unsigned bits = format.wBitsPerSample;
    if (tag == TagFloat && bits != 32)
        std::snprintf(reason, sizeof reason, "it holds %u-bit floating-point samples", bits);
    else if (tag == 0xFFFF)
        std::snprintf(reason, sizeof reason, "it holds samples of an extensible format that is neither PCM nor floating point");
    else if (tag != TagPcm && tag != TagFloat)
        std::snprintf(reason, sizeof reason, "it holds %s samples", FormatName(tag).c_str());
    else if (tag == TagPcm && bits == 32)
        std::snprintf(reason, sizeof reason, "it holds 32-bit integer samples");
    else if (tag == TagPcm && bits != 8 && bits != 16 && bits != 24)
        std::snprintf(reason, sizeof reason, "it has %u bits per sample", bits);
    else if (format.nChannels == 0)
        std::snprintf(reason, sizeof reason, "its format names no channels");
    else if (format.nChannels > MostChannels)
        std::snprintf(reason, sizeof reason, "it has %u channels", static_cast<unsigned>(format.nChannels));
    else if (format.nSamplesPerSec == 0)
        std::snprintf(reason, sizeof reason, "its format gives a sample rate of 0");
    else if (format.nSamplesPerSec > HighestRate)
        std::snprintf(reason, sizeof reason, "its sample rate of %s Hz is above the %s Hz this program plays",
                      PrintGrouped64(format.nSamplesPerSec).c_str(), PrintGrouped64(HighestRate).c_str());
    return reason;
}

} // namespace

void TRiffWave::Open(const char* name)
{
    openSucceeded = false;
    fileName = std::make_unique<std::string>(name ? name : "");
    if (!OpenRiffFile())
        return;
    TFormatBytes formatBytes;
    const bool foundData = WalkChunks(formatBytes);
    if (formatBytes.length < 0) {
        Error(13, *fileName);
        return;
    }
    if (!foundData) {
        Error(14, *fileName);
        return;
    }
    if (!TakeFormat(formatBytes))
        return;
    TrimShortData();
    file->Seek(dataOffset, SEEK_SET);
    bytesIntoWidth = 0;
    openSucceeded = true;
}

bool TRiffWave::OpenRiffFile()
{
    file = TRiffFile::Open(*fileName, TRiffFile::TMode::Read);
    if (!file) {
        ReportOpenFailure(errno);
        return false;
    }
    TChunkInfo riff;
    if (!file->Descend(riff)) {
        ReportShortHeader();
        return false;
    }
    if (riff.ckid != FourCC_RIFF && riff.ckid != FourCC_RF64 && riff.ckid != FourCC_BW64) {
        Error(11, *fileName);
        return false;
    }
    container = riff.ckid;
    if (riff.fccType != FourCC_WAVE) {
        Error(12, *fileName);
        return false;
    }
    return true;
}

void TRiffWave::ReportOpenFailure(int failure)
{
    // A file that is there but cannot be read is no missing file.
    if (failure == EISDIR)
        Error(125, *fileName);
    else if (failure == EINVAL)
        Error(129, *fileName);
    else if (failure != ENOENT && failure != ENOTDIR)
        ErrorBecause(19, *fileName, std::string(std::strerror(failure)) + ".");
    else
        Error(10, *fileName);
}

void TRiffWave::ReportShortHeader()
{
    // Too short for the 12 bytes every wave file starts with.
    const std::int64_t size = file->Size();
    if (size == 0)
        Error(17, *fileName);
    else if (size > 0 && size < 12)
        ErrorBecause(11, *fileName, "It is only " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " long.");
    else
        Error(11, *fileName);
}

bool TRiffWave::WalkChunks(TFormatBytes& formatBytes)
{
    // The chunks after "WAVE", in any order: unknown ones are skipped, an
    // odd-sized one is followed by its pad byte. The walk goes on to the end
    // of the file, since writers often leave a wrong RIFF size behind.
    const std::int64_t fileSize = file->Size();
    bool foundData = false;
    otherChunks.clear();
    chunkNames.clear();
    hasDs64 = false;
    while (file->Position() + 8 <= fileSize) {
        TChunkInfo chunk;
        if (!file->Descend(chunk))
            break;
        chunkNames.push_back(ChunkName(chunk.ckid, chunk.ckid == FourCC_LIST ? chunk.fccType : 0));
        const std::int64_t available = fileSize - chunk.dataOffset;
        // The sizes a 64-bit file keeps in "ds64"; that chunk itself is
        // written anew by every save that needs it, never kept.
        if (chunk.ckid == FourCC_ds64) {
            if (container != FourCC_RIFF && !hasDs64 && !foundData)
                hasDs64 = ReadDs64(chunk, available);
            if (!file->Ascend(chunk))
                break;
            continue;
        }
        const bool sizeInDs64 = hasDs64 && chunk.cksize == TDs64::Unknown;
        if (sizeInDs64)
            chunk.cksize = ds64.SizeOf(chunk.ckid);
        if (chunk.ckid == FourCC_fmt && formatBytes.length < 0) {
            ReadFormatChunk(chunk, available, formatBytes);
        } else if (chunk.ckid != FourCC_fmt && chunk.ckid != FourCC_data &&
                   chunk.cksize <= static_cast<std::uint64_t>(std::max<std::int64_t>(available, 0))) {
            // Kept to be written again on saving; "fact" counts frames, which edits change.
            if (chunk.ckid != MakeFourCC('f', 'a', 'c', 't'))
                KeepChunk(chunk, foundData, sizeInDs64);
        } else if (chunk.ckid == FourCC_data && !foundData) {
            foundData = true;
            TakeDataChunk(chunk, fileSize);
            // A data chunk that reaches past the file is the last one there is.
            if (dataChunkSize > available)
                break;
        }
        if (!file->Ascend(chunk))
            break;
    }
    return foundData;
}

void TRiffWave::KeepChunk(const TChunkInfo& chunk, bool afterData, bool sizeInDs64)
{
    TChunkPlace place{chunk.ckid, chunk.fccType, chunk.dataOffset - 8,
                      8 + static_cast<std::int64_t>(chunk.cksize + (chunk.cksize & 1)), afterData};
    // A chunk whose size only the "ds64" table knows is written with its own
    // size in its header, as no table goes with it; one too large for that is let go.
    if (sizeInDs64) {
        constexpr std::int64_t MostKept = std::int64_t{16} << 20;
        if (place.length > MostKept)
            return;
        place.bytes.resize(static_cast<std::size_t>(place.length));
        const std::int64_t back = file->Position();
        const bool read = file->Seek(place.offset, SEEK_SET) >= 0 &&
                          file->Read(place.bytes.data(), place.length) == place.length;
        file->Seek(back, SEEK_SET);
        if (!read)
            return;
        for (int i = 0; i < 4; ++i)
            place.bytes[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(chunk.cksize >> (8 * i));
    }
    otherChunks.push_back(std::move(place));
}

bool TRiffWave::ReadDs64(TChunkInfo& chunk, std::int64_t available)
{
    unsigned char body[28 + 12 * 16] = {};
    // A table longer than this names more chunks than a wave file has.
    const auto length = static_cast<std::int64_t>(std::min<std::uint64_t>(chunk.cksize, sizeof body));
    const std::int64_t got = file->Read(body, std::clamp<std::int64_t>(available, 0, length));
    return got > 0 && TDs64::Parse(body, got, ds64);
}

void TRiffWave::TakeDataChunk(TChunkInfo& chunk, std::int64_t fileSize)
{
    dataChunkId = chunk.ckid;
    dataOffset = chunk.dataOffset;
    const std::int64_t available = fileSize - dataOffset;
    const bool unknown = container != FourCC_RIFF && !hasDs64 && chunk.cksize == TDs64::Unknown;
    // A plain RIFF file longer than 32-bit sizes reach, or a 64-bit one
    // without its sizes: the samples are found from the file itself.
    const std::int64_t unwrapped =
        unknown ? available : container == FourCC_RIFF ? UnwrappedSize(chunk.cksize, available) : -1;
    if (unwrapped >= 0) {
        chunk.cksize = static_cast<std::uint64_t>(unwrapped);
        Warning(130, *fileName, MB::Ok, PrintGrouped64(chunk.cksize));
    }
    dataChunkSize = static_cast<std::int64_t>(std::min<std::uint64_t>(chunk.cksize, INT64_MAX / 2));
}

std::int64_t TRiffWave::UnwrappedSize(std::uint64_t declared, std::int64_t available)
{
    // Only a file with more bytes after the data's start than 32 bits count.
    if (available <= std::int64_t{UINT32_MAX})
        return -1;
    // The size that wrapped: the declared one plus a whole number of 2^32,
    // ending where the file does or where another chunk's header stands.
    const std::int64_t start = file->Position();
    std::int64_t found = available;
    for (auto size = static_cast<std::int64_t>(declared); size <= available; size += std::int64_t{1} << 32) {
        const std::int64_t end = size + (size & 1);
        unsigned char header[8] = {};
        bool chunkFollows = false;
        if (end + 8 <= available && file->Seek(dataOffset + end, SEEK_SET) >= 0 && file->Read(header, 8) == 8) {
            chunkFollows = std::all_of(header, header + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; }) &&
                           end + 8 + std::int64_t{header[4] | header[5] << 8 | header[6] << 16} +
                                   (std::int64_t{header[7]} << 24) <= available + 1;
        }
        if (end == available || end + 1 == available || chunkFollows) {
            found = size;
            break;
        }
    }
    file->Seek(start, SEEK_SET);
    return found == static_cast<std::int64_t>(declared) ? -1 : found;
}

void TRiffWave::ReadFormatChunk(TChunkInfo& chunk, std::int64_t available, TFormatBytes& formatBytes)
{
    // A size that runs past the file is damage: the 16 bytes every format has are taken.
    std::int64_t length = chunk.cksize;
    if (length > available)
        length = std::min<std::int64_t>(16, available);
    formatBytes.length = file->Read(formatBytes.bytes, std::min<std::int64_t>(length, sizeof formatBytes.bytes));
    if (formatBytes.length < 0)
        formatBytes.length = 0;
    chunk.cksize = static_cast<std::uint64_t>(length);
}

bool TRiffWave::TakeFormat(const TFormatBytes& formatBytes)
{
    format = TWaveFormat::FromBytes(formatBytes.bytes);
    formatChunk.assign(formatBytes.bytes, formatBytes.bytes + formatBytes.length);
    const std::uint16_t tag = PlainTag(format.wFormatTag, formatBytes.bytes, formatBytes.length);
    const std::string reason = UnsupportedReason(format, tag);
    if (!reason.empty()) {
        Error(0, "File \"" + *fileName + "\" cannot be opened: " + reason +
                     ". Sonival opens 8-bit, 16-bit and 24-bit PCM and 32-bit floating point, of 1 to 32 channels.");
        return false;
    }
    // The extensible header's sub-format becomes the plain tag: saved files and
    // clipboard records carry the 16-byte record. The block size follows the
    // samples whatever the header claimed.
    format.wFormatTag = tag;
    format.nBlockAlign = static_cast<std::uint16_t>(format.FrameSize());
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return true;
}

void TRiffWave::TrimShortData()
{
    // A data chunk that claims more than the file holds (a recording that
    // was cut short) is taken for what is really there.
    const std::int64_t available = std::max<std::int64_t>(0, file->Size() - dataOffset);
    if (dataChunkSize > available) {
        const auto missing = static_cast<std::uint64_t>(dataChunkSize - available);
        dataChunkSize = available;
        Warning(0, "File \"" + *fileName + "\" is shorter than its header says: " + PrintGrouped64(missing) +
                       " bytes of samples are missing. It opens with what it holds.");
    }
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
    container = other.container;
    openSucceeded = other.openSucceeded;
    otherChunks = other.otherChunks;
    formatChunk = other.formatChunk;
    chunkNames = other.chunkNames;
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
    twin->container = container;
    twin->openSucceeded = openSucceeded;
    twin->otherChunks = otherChunks;
    twin->formatChunk = formatChunk;
    twin->chunkNames = chunkNames;
    return twin;
}

void TRiffWave::SeekFrame(std::int64_t frame)
{
    if (!file)
        return;
    if (file->Seek(std::max<std::int64_t>(frame, 0) * format.FrameSize() + dataOffset, SEEK_SET) != -1)
        bytesIntoWidth = 0;
}

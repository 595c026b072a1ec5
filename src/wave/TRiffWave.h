#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TError.h"
#include "foundation/TTime.h"
#include "platform/TRiffFile.h"
#include "platform/TWaveFormat.h"
#include "wave/TDs64.h"

// A chunk of the file besides "fmt " and "data", as found when it was opened.
struct TChunkPlace {
    FOURCC id = 0;
    FOURCC type = 0;         // the list type of a LIST chunk
    std::int64_t offset = 0; // of its 8-byte header
    std::int64_t length = 0; // header, body and pad byte
    bool afterData = false;
    // When not empty, the chunk's bytes (header included) a save writes in place of the file's.
    std::vector<unsigned char> bytes = {};
};

// One RIFF WAVE file seen as a stream of PCM sample frames, read straight
// through or in fast forward (a short run from the start of every
// interval), never past a time limit.
class TRiffWave : public TError {
public:
    enum TPlayMode : std::int16_t { Normal = 0, FastForward = 1, Alternate = 2 };

    // With a name the file is opened at once. A derived class that
    // overrides Open passes no name here and opens in its own constructor.
    explicit TRiffWave(const char* fileName = nullptr, TWindowBase* owner = nullptr);
    ~TRiffWave() override;
    TRiffWave(const TRiffWave&) = delete;
    TRiffWave& operator=(const TRiffWave&) = delete;

    virtual void Close();
    virtual std::int32_t TimeToSample(const TTime& time) const;
    virtual TTime SampleToTime(std::int32_t sample) const;
    virtual void SetFastForward(const TTime& interval, const TTime& width);
    virtual void SetAlternateMode(const TTime& interval, const TTime& width);
    virtual std::string FileName() const;
    virtual TWaveFormat Format() const { return format; }
    virtual std::int16_t PlayMode() const { return playMode; }
    virtual std::int32_t CurrentSample() const;
    virtual TTime FastForwardInterval() const;
    virtual TTime FastForwardWidth() const;
    virtual TTime Limit() const { return limit; }
    virtual void Open(const char* fileName);
    virtual void NormalMode() { playMode = Normal; }
    // Bytes delivered, or -1 when the file could not be read at all.
    virtual std::int32_t Read(void* buffer, std::int32_t count);
    virtual void Seek(const TTime& time);
    virtual void SetLimit(const TTime& time)
    {
        limit = time;
        frameLimit = -1;
    }
    virtual std::uint16_t Channels() const { return format.nChannels; }
    virtual std::uint32_t SamplesPerSec() const { return format.nSamplesPerSec; }
    virtual std::uint32_t AvgBytesPerSec() const { return format.nAvgBytesPerSec; }
    virtual std::uint16_t BlockAlign() const { return format.nBlockAlign; }
    virtual std::uint16_t BitsPerSample() const { return format.wBitsPerSample; }
    virtual std::int64_t DataSize() const { return dataChunkSize; }
    // The file's frames, 0xFFFFFFFF at most: FileFrames tells more.
    virtual std::uint32_t NumberOfSamples() const;
    virtual const char* ClassName() const { return "TRiffWave"; }

    bool HasFile() const { return file != nullptr; }
    // The file's other chunks (tags, broadcast data, markers, unknown ones), in file order.
    const std::vector<TChunkPlace>& OtherChunks() const { return otherChunks; }
    const TRiffFile* File() const { return file.get(); }
    // The "fmt " chunk's bytes as the file has them (an extensible header
    // with its channel mask and valid bits, say).
    const std::vector<unsigned char>& FormatChunk() const { return formatChunk; }
    // Every chunk's name in file order ("fmt ", "LIST/INFO", "data", …).
    const std::vector<std::string>& ChunkNames() const { return chunkNames; }
    std::int64_t DataOffset() const { return dataOffset; }
    // Whole frames in the data chunk, however many.
    std::int64_t FileFrames() const;
    // FourCC_RIFF, FourCC_RF64 or FourCC_BW64: how the file was written.
    FOURCC Container() const { return container; }
    // The speaker positions of an extensible header, or 0 where there is none.
    std::uint32_t ChannelMask() const;
    // Takes over the file another object has opened, with its name and format.
    void TakeFileOf(TRiffWave& other);
    // A second reader of the same open file, with a position of its own;
    // nullptr when the file cannot be shared.
    std::unique_ptr<TRiffWave> Twin(TWindowBase* owner) const;
    // Frame positions without the detour through times: exact at every rate.
    void SeekFrame(std::int64_t frame);
    // Reads stop before this frame (in place of the time limit until SetLimit).
    void SetFrameLimit(std::int64_t frame) { frameLimit = frame; }
    // Whether the last Open got through every check.
    bool OpenSucceeded() const { return openSucceeded; }

private:
    struct TFormatBytes;
    // The steps of Open.
    bool OpenRiffFile();
    void ReportOpenFailure(int failure);
    void ReportShortHeader();
    bool WalkChunks(TFormatBytes& formatBytes);
    void ReadFormatChunk(TChunkInfo& chunk, std::int64_t available, TFormatBytes& formatBytes);
    bool TakeFormat(const TFormatBytes& formatBytes);
    void TrimShortData();
    bool ReadDs64(TChunkInfo& chunk, std::int64_t available);
    void KeepChunk(const TChunkInfo& chunk, bool afterData, bool sizeInDs64);
    void TakeDataChunk(TChunkInfo& chunk, std::int64_t fileSize);
    std::int64_t UnwrappedSize(std::uint64_t declared, std::int64_t available);

protected:
    // One read with the single retry of a failed read.
    std::int64_t ReadOnce(void* buffer, std::int64_t count);
    std::int32_t ReadFastForward(char* buffer, std::int32_t count, std::int64_t endByte);

    std::int64_t dataOffset = 0;
    std::unique_ptr<std::string> fileName;
    std::unique_ptr<TRiffFile> file;
    TWaveFormat format;
    FOURCC dataChunkId = 0;
    std::int64_t dataChunkSize = 0;
    FOURCC container = FourCC_RIFF;
    std::int16_t playMode = Normal;
    std::uint32_t intervalBytes = 0;
    std::uint32_t widthBytes = 0;
    std::uint32_t bytesIntoWidth = 0;
    TTime limit = TTime::Unbounded;
    std::int64_t frameLimit = -1; // none: the time limit holds
    bool openSucceeded = false;
    std::vector<TChunkPlace> otherChunks;
    std::vector<unsigned char> formatChunk;
    std::vector<std::string> chunkNames;

private:
    // The "ds64" chunk's sizes while Open walks an RF64 or BW64 file.
    TDs64 ds64;
    bool hasDs64 = false;
};

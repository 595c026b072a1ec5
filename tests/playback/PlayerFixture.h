#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "playback/TRiffWavePlayer.h"
#include "support/AlsaCapture.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

// Stands in for the document window: notes every device notification and
// hands MM_WOM_DONE to the player, as the window does.
class TPlayerHost final : public QObject {
public:
    TRiffWavePlayer* player = nullptr;
    std::vector<int> messages;

    bool Has(int message) const
    {
        for (int m : messages)
            if (m == message)
                return true;
        return false;
    }

protected:
    bool event(QEvent* e) override
    {
        for (int message : {MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}) {
            if (e->type() == TWaveOutEvent::TypeOf(message)) {
                messages.push_back(message);
                if (message == MM_WOM_DONE && player)
                    player->Continue(*static_cast<TWaveOutEvent*>(e));
                return true;
            }
        }
        return QObject::event(e);
    }
};

// A primary document that records the size of every read request.
class TRecordingDocument final : public TRiffWaveEdit {
public:
    TRecordingDocument(const std::string& path, TWindowBase* owner) : TRiffWaveEdit(path.c_str(), owner, true) {}
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        requests.push_back(count);
        return TRiffWaveEdit::Read(buffer, count);
    }
    std::vector<std::int32_t> requests;
};

// Documents made in a folder of their own, which is also the profile folder.
class PlayerFixture : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TPlayerHost host;
    // Both objects of each document, owned as a window owns them.
    std::vector<std::pair<std::unique_ptr<TRiffWaveEdit>, std::unique_ptr<TRiffWaveEdit>>> documents;
    std::unique_ptr<TRiffWavePlayer> player;

    void SetUp() override
    {
        TestCoreApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }

    void TearDown() override
    {
        host.player = nullptr;
        player.reset();
        QCoreApplication::sendPostedEvents(&host);
        for (auto& [document, view] : documents) {
            document->Close();
            view.reset();
            document.reset();
        }
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    std::string Make(const std::string& name, const TWaveLayout& layout, const TBytes& samples)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, WaveFileBytes(layout, samples));
        return path;
    }

    TRecordingDocument& Open(const std::string& path)
    {
        auto document = std::make_unique<TRecordingDocument>(path, &owner);
        auto view = std::make_unique<TRiffWaveEdit>(*document);
        TRecordingDocument& opened = *document;
        documents.emplace_back(std::move(document), std::move(view));
        return opened;
    }

    TRiffWavePlayer& MakePlayer(TRiffWave& document)
    {
        player = std::make_unique<TRiffWavePlayer>(document, &owner);
        host.player = player.get();
        return *player;
    }

    // Puts frames first..last of src at logical position at of dst, as a paste does.
    static void PasteRange(TRiffWaveEdit& dst, TRiffWaveEdit& src, std::int32_t first, std::int32_t last,
                           std::int32_t at)
    {
        TBlockList piece(TBlock(src.Source(), first, last, at, &src.Source()->ReferenceCount));
        dst.BlockList()->Insert(piece, at, true, TInsertMode::StartsAt);
    }

    static TBytes LogicalStream(TRiffWaveEdit& document)
    {
        document.Seek(TTime());
        TBytes out;
        std::vector<unsigned char> buffer(4096);
        for (;;) {
            const std::int32_t got = document.Read(buffer.data(), 4096);
            if (got <= 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
        document.Seek(TTime());
        return out;
    }

    // 1200 frames from two files with two gaps inside; it starts and ends
    // with samples that are not silence.
    TRecordingDocument& GappedDocument(const TWaveLayout& layout)
    {
        const unsigned frame = layout.FrameSize();
        TBytes aBytes = PatternBytes(1000 * frame);
        aBytes.front() = 0x11;
        aBytes.back() = 0x22;
        TBytes bBytes(600 * frame);
        for (std::size_t i = 0; i < bBytes.size(); ++i)
            bBytes[i] = static_cast<unsigned char>(0x90 + i % 37);
        TRecordingDocument& doc = Open(Make("a.wav", layout, aBytes));
        TRecordingDocument& other = Open(Make("b.wav", layout, bBytes));
        // a[0..299], a gap of 50, b[100..299], a[350..599], a gap of 70, a[670..999]
        doc.BlockList()->Delete(300, 349, false);
        PasteRange(doc, other, 100, 299, 350);
        doc.BlockList()->Delete(800, 869, false);
        return doc;
    }

    // A wave file of 16-bit frames at 44.1 kHz; with a mask, its format is
    // the extensible one that names the speakers.
    std::string MakeMultichannel(const std::string& name, std::uint16_t channels, std::uint32_t mask,
                                 const TBytes& samples)
    {
        if (!mask)
            return Make(name, {.channels = channels, .rate = 44100, .bits = 16}, samples);
        TBytes format = Extensible(channels, 16, 1);
        PutLE32(format, 4, 44100);
        PutLE32(format, 8, 44100u * channels * 2);
        PutLE32(format, 20, mask);
        const std::string path = dir.File(name);
        WriteBytes(path, Riff({Chunk("fmt ", format), Chunk("data", samples)}));
        return path;
    }

    // 16-bit frames of 6 channels as stereo, worked out apart from the
    // engine: with the 5.1 mask (front left, right, centre, low, back left,
    // right) L = (FL + a C + a BL) / (1 + 2a) with a = -3 dB, R likewise,
    // the low channel left out; without a mask the mean of channels 1, 3, 5
    // left and of 2, 4, 6 right. Rounded to the nearest sample.
    static TBytes StereoMixOfSix(const TBytes& frames, bool fivePointOne)
    {
        const auto sample = [&](std::size_t frame, unsigned c) {
            const std::size_t at = frame * 12 + c * 2;
            return static_cast<double>(static_cast<std::int16_t>(frames[at] | frames[at + 1] << 8));
        };
        const double a = std::sqrt(0.5);
        TBytes out;
        for (std::size_t f = 0; f < frames.size() / 12; ++f) {
            double left, right;
            if (fivePointOne) {
                left = (sample(f, 0) + a * sample(f, 2) + a * sample(f, 4)) / (1 + 2 * a);
                right = (sample(f, 1) + a * sample(f, 2) + a * sample(f, 5)) / (1 + 2 * a);
            } else {
                left = (sample(f, 0) + sample(f, 2) + sample(f, 4)) / 3;
                right = (sample(f, 1) + sample(f, 3) + sample(f, 5)) / 3;
            }
            for (const double v : {left, right}) {
                const auto whole = static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
                out.push_back(static_cast<unsigned char>(whole & 0xFF));
                out.push_back(static_cast<unsigned char>((whole >> 8) & 0xFF));
            }
        }
        return out;
    }

    std::string LastText() const { return boxes.boxes.empty() ? std::string() : boxes.boxes.back().text; }
    std::string LastCaption() const
    {
        return boxes.boxes.empty() ? std::string() : boxes.boxes.back().caption;
    }
};

// Delivers posted events until condition holds, for at most 30 seconds.
inline bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

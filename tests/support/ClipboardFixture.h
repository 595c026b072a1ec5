#pragma once

#include <cstdlib>
#include <string>

#include "clipboard/TClipboard.h"
#include "platform/TClipboardStore.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

// Documents over files of a temporary folder, an in-memory system clipboard
// and the program's clipboard associated with the main window.
class TClipboardFixture : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TMemoryClipboardStore store;
    TClipboardStore* previousStore = nullptr;

    struct TDocument {
        TRiffWaveEdit* primary = nullptr;
        TRiffWaveEdit* view = nullptr;
        // The steps kept for undo hold references too; counts of the blocks
        // and the record alone are taken without them.
        void ForgetHistory() const { primary->History()->Clear(); }
        // As a window closes its document: the blocks go, then both objects, the view first.
        void Close()
        {
            if (primary)
                primary->Close();
            delete view;
            delete primary;
            primary = view = nullptr;
        }
    };

    void SetUp() override
    {
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        // Pastes across formats write their converted samples there.
        setenv("XDG_CACHE_HOME", (dir.Path() + "/cache").c_str(), 1);
        previousStore = SetClipboardStore(&store);
        TheClipboard.Associate(application.MainWindow());
    }
    void TearDown() override
    {
        TheClipboard.Empty();
        TheClipboard.Associate(nullptr);
        SetClipboardStore(previousStore);
        unsetenv("SONIVAL_PROFILE_DIR");
        unsetenv("XDG_CACHE_HOME");
    }

    std::string Make(const std::string& name, const TWaveLayout& layout, const TBytes& samples)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, WaveFileBytes(layout, samples));
        return path;
    }

    TDocument Open(const std::string& path)
    {
        TDocument d;
        d.primary = new TRiffWaveEdit(path.c_str(), &owner, true);
        d.view = new TRiffWaveEdit(*d.primary);
        return d;
    }

    TDocument New()
    {
        TDocument d = Open("");
        d.primary->New();
        return d;
    }

    static TBytes ReadAll(TRiffWaveEdit& document)
    {
        document.Seek(TTime());
        TBytes out;
        unsigned char buffer[997];
        std::int32_t got;
        while ((got = document.Read(buffer, sizeof buffer)) > 0)
            out.insert(out.end(), buffer, buffer + got);
        return out;
    }

    // Blocks as "logical start-end [source physical start-end]", sources named by the caller.
    static std::string Describe(const TRiffWaveEdit& document, const std::vector<std::pair<TAlias*, char>>& names)
    {
        std::string out;
        for (const TBlockListNode* n = document.BlockList()->First(); n; n = n->Next) {
            char name = '?';
            for (const auto& [alias, letter] : names)
                if (alias == n->Data)
                    name = letter;
            if (!n->Data)
                name = '-';
            if (!out.empty())
                out += ' ';
            out += std::to_string(n->LogicalStartSample) + "-" + std::to_string(n->LogicalEndSample) + " [" + name +
                   " " + std::to_string(n->PhysicalStartSample) + "-" + std::to_string(n->PhysicalEndSample) + "]";
        }
        return out;
    }
};

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>

#include "wave/TMarker.h"

class QTreeWidget;
class TRiffWave;

// A window beside a document window that lists its markers and regions:
// name, start as a time and in frames, and for a region its end and length
// the same way. A double click (or Enter) on a row asks the owner to go there.
class TMarkerList : public QDialog {
    Q_OBJECT

public:
    explicit TMarkerList(QWidget* parent);

    // Shows the markers, times as the document gives them.
    void Fill(const std::vector<TMarker>& markers, const TRiffWave& document);
    using TJumpHandler = std::function<void(std::uint32_t id)>;
    void SetJumpHandler(TJumpHandler handler) { onJump = std::move(handler); }

    QTreeWidget* Table() const { return table; }
    // The column texts of a row, for a look at what the list shows.
    std::vector<QString> RowTexts(int row) const;

    enum { NameColumn, StartColumn, StartFrameColumn, EndColumn, EndFrameColumn, LengthColumn, LengthFramesColumn };

private:
    QTreeWidget* table = nullptr;
    TJumpHandler onJump;
};

#include "docwindow/RegionFiles.h"

#include <algorithm>
#include <set>

namespace {

// Room for " (n)" and ".wav" under the usual limit of 255 bytes a name.
constexpr std::size_t kLongestName = 200;

// As sonival-edit's split names its files: '/' and control characters as
// '_', and no leading '.', so the file is neither elsewhere nor hidden.
std::string SafeName(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    if (!out.empty() && out.front() == '.')
        out.front() = '_';
    if (out.size() > kLongestName) {
        // Cut at a character's first byte.
        std::size_t cut = kLongestName;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

} // namespace

std::vector<TRegionPiece> RegionPieces(const std::vector<TMarker>& markers, std::int64_t length)
{
    std::vector<TRegionPiece> pieces;
    if (length <= 0)
        return pieces;
    for (const TMarker& m : markers) {
        if (!m.IsRegion() || m.Start < 0 || m.Start >= length)
            continue;
        const std::int64_t last = std::min<std::int64_t>(m.Start + m.Length, length) - 1;
        pieces.push_back({m.Name, m.Start, static_cast<std::int32_t>(last)});
    }
    if (!pieces.empty())
        return pieces;
    std::vector<const TMarker*> points;
    for (const TMarker& m : markers)
        if (m.Start >= 0 && m.Start < length)
            points.push_back(&m);
    if (points.empty())
        return pieces;
    std::stable_sort(points.begin(), points.end(), [](const TMarker* a, const TMarker* b) { return a->Start < b->Start; });
    if (points.front()->Start > 0)
        pieces.push_back({"start", 0, points.front()->Start - 1});
    for (std::size_t i = 0; i < points.size();) {
        // Markers on one frame make one stretch, named after the first.
        std::size_t next = i + 1;
        while (next < points.size() && points[next]->Start == points[i]->Start)
            ++next;
        const std::int64_t end = next < points.size() ? points[next]->Start : length;
        pieces.push_back({points[i]->Name, points[i]->Start, static_cast<std::int32_t>(end - 1)});
        i = next;
    }
    return pieces;
}

std::vector<std::string> RegionFileNames(const std::vector<TRegionPiece>& pieces, bool regions)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string base = SafeName(pieces[i].name);
        if (base.empty())
            base = (regions ? "Region " : "Part ") + std::to_string(i + 1);
        std::string name = base;
        for (int k = 2; taken.count(name); ++k)
            name = base + " (" + std::to_string(k) + ")";
        taken.insert(name);
        names.push_back(name + ".wav");
    }
    return names;
}

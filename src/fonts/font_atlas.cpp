#include <algorithm>
#include <cstring>

#include "fonts/font_library.h"

namespace fonts {

namespace {

// One empty column and row between cells, so a device sampling with linear
// filtering never bleeds a neighbour's coverage into a glyph's edge.
constexpr int cellPadding = 1;

AtlasRect unite(const AtlasRect& a, const AtlasRect& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    int x0 = std::min(a.x, b.x);
    int y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width);
    int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

GlyphAtlas::GlyphAtlas()
    : height_(initialHeight), pixels_(size_t(fixedWidth) * initialHeight, 0)
{
    dirty_ = {0, 0, fixedWidth, height_};
}

AtlasRect GlyphAtlas::takeDirtyRect()
{
    AtlasRect r = dirty_;
    dirty_ = {};
    return r;
}

void GlyphAtlas::markDirty(const AtlasRect& r)
{
    dirty_ = unite(dirty_, r);
    ++version_;
}

std::optional<AtlasRect> GlyphAtlas::reserve(int w, int h)
{
    if (w <= 0 || h <= 0 || w > fixedWidth || h > maxHeight)
        return std::nullopt;
    // Shelves of similar heights: glyphs of one font size share a shelf, and a
    // small glyph never takes a row of a much taller one.
    for (Shelf& shelf : shelves_) {
        if (h <= shelf.height && shelf.height <= h + h / 2 + 2 && shelf.x + w <= fixedWidth) {
            AtlasRect cell{shelf.x, shelf.y, w, h};
            shelf.x += w + cellPadding;
            return cell;
        }
    }
    int top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height + cellPadding;
    if (top + h > height_) {
        int grown = height_;
        while (top + h > grown && grown < maxHeight)
            grown = std::min(grown * 2, maxHeight);
        if (top + h > grown)
            return std::nullopt;
        // Rows are whole lines of the atlas, so growing keeps every cell where it was.
        pixels_.resize(size_t(fixedWidth) * grown, 0);
        height_ = grown;
        markDirty({0, 0, fixedWidth, height_});
    }
    shelves_.push_back({top, h, w + cellPadding});
    return AtlasRect{0, top, w, h};
}

void GlyphAtlas::write(const AtlasRect& cell, const uint8_t* source, int pitch)
{
    if (cell.empty() || source == nullptr || cell.x < 0 || cell.y < 0 ||
        cell.x + cell.width > fixedWidth || cell.y + cell.height > height_)
        return;
    for (int row = 0; row < cell.height; ++row)
        std::memcpy(&pixels_[size_t(cell.y + row) * fixedWidth + size_t(cell.x)],
                    source + ptrdiff_t(row) * pitch, size_t(cell.width));
    markDirty(cell);
}

void GlyphAtlas::clear()
{
    std::fill(pixels_.begin(), pixels_.end(), uint8_t(0));
    shelves_.clear();
    ++generation_;
    markDirty({0, 0, fixedWidth, height_});
}

}  // namespace fonts

#pragma once
#include <cstddef>

#include "tools/artwork/canvas.h"

// The faceplate's artwork, drawn from vectors at any scale.
namespace artwork {

// The brushed panel with the header strip (FACEPLATE).
Canvas draw_background(Lettering& l, float scale);
// Page 0, 1 or 2 of "main": the background with that page's sections, captions and control beds.
Canvas draw_page(Lettering& l, float scale, int page, const Canvas& background);
// Frame `frame` of the skin whose frames start at image `first` (see images.h), `w` × `h` logical.
Canvas draw_skin_frame(std::size_t first, std::size_t frame, float w, float h, float scale);

// Colours shared by the panel and the frames.
inline constexpr Color BLUE = rgba(108, 177, 255);
inline constexpr Color BLUE_LIT = rgba(74, 152, 255);
inline constexpr Color BLUE_DEEP = rgba(36, 104, 214);

}  // namespace artwork

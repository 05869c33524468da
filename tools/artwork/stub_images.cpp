#include "qel7d/faceplate/images.h"

// The tool is linked with the faceplate's tables to learn every control's place and every frame's
// size; it draws the images those tables will embed, so here they have no bytes yet.
namespace qel7d::faceplate::images {

constinit const ondrel_core::raster::PngVariant VARIANTS[IMAGE_COUNT][SCALE_COUNT] = {};

}  // namespace qel7d::faceplate::images

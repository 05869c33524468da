#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/input/embedded_pngs.h"
#include "platform/raster/pixmap.h"

// Decoded artwork at the editor's UI scale. Each raster picks the best stored variant for the
// requested scale, decodes it, resamples it when the scales differ and keeps the last two scales.
// Editor thread only; decoding may stop the program on corrupt embedded artwork (a build defect).
// A raster may decode ahead on a short-lived worker of its own, which it joins before the image is
// used and at the latest when it is destroyed.
namespace ondrel_core::raster {

// Something the compositor can ask for the faceplate image.
class RasterSource {
public:
    virtual ~RasterSource() = default;
    // Logical (width, height).
    virtual std::pair<float, float> size() const = 0;
    // The image decoded at `scale`; valid until the next call on the same source.
    virtual const ::raster::Pixmap& faceplate(float scale) = 0;
    // Starts making the image for `scale` ahead of the faceplate(scale) call that will want it, so
    // the decoding overlaps whatever the caller does in between. Only a hint.
    virtual void prefetch(float /*scale*/) {}
};

// Index of the variant for a requested scale among the variants `available` admits: the smallest
// scale ≥ requested, else the largest below it; the first in list order among equal scales.
template <class Available>
std::optional<std::size_t> choose_variant(std::span<const PngVariant> variants, float scale, Available&& available) {
    std::optional<std::size_t> above, below;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (!available(variants[i])) continue;
        const float v = variants[i].scale;
        if (v >= scale) {
            if (!above || v < variants[*above].scale) above = i;
        } else if (v < scale) {
            if (!below || v > variants[*below].scale) below = i;
        }
    }
    return above ? above : below;
}

class EmbeddedRaster final : public RasterSource {
public:
    // `source` must outlive the raster (it is static artwork). `clear` fills the image while no
    // variant is available.
    EmbeddedRaster(const EmbeddedPngs& source, ::raster::Color clear) noexcept;
    EmbeddedRaster(EmbeddedRaster&&) noexcept;
    EmbeddedRaster& operator=(EmbeddedRaster&&) noexcept;
    ~EmbeddedRaster() override;

    // --- RasterSource
    std::pair<float, float> size() const override { return {source_->width, source_->height}; }
    const ::raster::Pixmap& faceplate(float scale) override;
    // Decodes on a worker thread unless the scale is cached or already on its way. The variant is
    // chosen (and a named asset wanted) now, on the calling thread.
    void prefetch(float scale) override;

    // Wants the named asset that faceplate(scale) would prefer; nothing for embedded sources.
    void want(float scale) const;
    // Whether the cache holds a provisional image made for exactly this scale.
    bool is_stand_in(float scale) const noexcept;

    // Cached scales, least recently used first, and how many PNGs were decoded so far (a prefetched
    // image counts from its start; it joins the cache when the next call takes it over).
    std::vector<float> cached_scales() const;
    std::uint64_t decode_count() const noexcept { return decodes_; }
    // Whether a prefetched image has not been taken over yet.
    bool prefetching() const noexcept { return job_ != nullptr; }

private:
    struct Entry {
        ::raster::Pixmap pixmap;
        float scale;
        bool provisional;
        std::uint64_t generation;
    };
    struct Job;

    std::optional<std::size_t> find(float scale, std::uint64_t generation) const noexcept;
    std::unique_ptr<Job> plan(float scale);
    void take_prefetched();
    const ::raster::Pixmap& store(Job& job);

    std::vector<Entry> cache_;  // at most two, the most recently used last
    std::unique_ptr<Job> job_;  // the image a worker is making, if any
    const EmbeddedPngs* source_;
    ::raster::Color clear_;
    std::uint64_t decodes_ = 0;
};

// The frames of one skin, one EmbeddedRaster each (transparent clear colour).
class SkinRaster {
public:
    // `identity` is the skin record's address, `frames` its images; both static.
    SkinRaster(const void* identity, std::span<const EmbeddedPngs> frames);
    // From any skin record with a `frames` list of EmbeddedPngs.
    template <class Skin>
    static SkinRaster of(const Skin& skin) {
        return SkinRaster(&skin, std::span<const EmbeddedPngs>(skin.frames));
    }

    // Frame `index` at `scale`; when the scale differs from the last one asked for, every frame is
    // wanted at it first. An index beyond the frames stops the program.
    const ::raster::Pixmap& frame(std::size_t index, float scale);
    std::size_t frame_count() const noexcept { return frames_.size(); }
    const void* identity() const noexcept { return identity_; }

private:
    std::vector<EmbeddedRaster> frames_;
    std::optional<float> last_scale_;
    const void* identity_;
};

using SharedSkinRaster = base::Shared<SkinRaster>;

// The skin rasters made while one layout's widgets are built, found by the skin record's identity
// (the same static record, not equal contents), so controls with one skin share one raster.
class SkinCache {
public:
    template <class Skin>
    SharedSkinRaster get(const Skin& skin) {
        return get_frames(&skin, std::span<const EmbeddedPngs>(skin.frames));
    }
    SharedSkinRaster get_frames(const void* identity, std::span<const EmbeddedPngs> frames);
    std::size_t size() const noexcept { return rasters_.size(); }

private:
    std::vector<std::pair<const void*, SharedSkinRaster>> rasters_;
};

}  // namespace ondrel_core::raster

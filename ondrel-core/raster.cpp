#include "ondrel-core/raster.h"

#include <bit>
#include <string>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-core/assets.h"
#include "ondrel-core/messages.h"
#include "platform/raster/png.h"

namespace ondrel_core::raster {

namespace {

bool same_scale(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::uint32_t target_side(float logical, float scale) noexcept {
    return std::max(base::round_to<std::uint32_t>(logical * scale), std::uint32_t{1});
}

}  // namespace

const ::raster::Pixmap& EmbeddedRaster::faceplate(float scale) {
    const std::uint64_t g = assets::generation();
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const Entry& e = cache_[i];
        if (same_scale(e.scale, scale) && (!e.provisional || e.generation == g)) {
            Entry hit = std::move(cache_[i]);
            cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
            cache_.push_back(std::move(hit));
            return cache_.back().pixmap;
        }
    }
    std::erase_if(cache_, [&](const Entry& e) { return same_scale(e.scale, scale); });
    bool provisional = false;
    ::raster::Pixmap image = make_image(scale, provisional);
    const bool evict = cache_.size() >= 2;
    cache_.push_back(Entry{std::move(image), scale, provisional, g});
    if (evict) cache_.erase(cache_.begin());
    if (cache_.empty()) base::stop(messages::JUST_CACHED);
    return cache_.back().pixmap;
}

::raster::Pixmap EmbeddedRaster::make_image(float scale, bool& provisional) {
    const std::uint32_t tw = target_side(source_->width, scale);
    const std::uint32_t th = target_side(source_->height, scale);
    const bool named = source_->kind == PngSourceKind::Assets;
    const auto variants = source_->variants;

    const auto preferred = choose_variant(variants, scale, [](const PngVariant&) { return true; });
    if (named && preferred && !assets::get(variants[*preferred].asset)) {
        assets::want(variants[*preferred].asset);
        provisional = true;
    }
    const auto chosen = choose_variant(variants, scale, [&](const PngVariant& v) {
        return !named || assets::get(v.asset).has_value();
    });

    // The target is made only when the decoded image cannot serve as it is.
    const auto make_target = [&] {
        auto target = ::raster::Pixmap::make(tw, th);
        if (!target) base::stop(messages::FACEPLATE_SIZE);
        return std::move(*target);
    };
    if (!chosen) {
        auto target = make_target();
        target.fill(clear_);
        provisional = true;
        return target;
    }

    const PngVariant& v = variants[*chosen];
    assets::Bytes held;  // keeps an asset's bytes alive while they are decoded
    std::span<const std::uint8_t> png = v.png;
    if (named) {
        held = *assets::get(v.asset);
        png = *held;
    }
    ++decodes_;
    auto decoded = ::raster::decode_png(png);
    if (!decoded.pixmap) {
        std::string msg(messages::CORRUPT_PNG_0);
        msg += base::format_shortest(v.scale);
        msg += messages::CORRUPT_PNG_1;
        msg += named ? v.asset : messages::EMBEDDED;
        msg += messages::CORRUPT_PNG_2;
        msg += decoded.error;
        base::stop(msg);
    }
    ::raster::Pixmap& img = *decoded.pixmap;
    if (img.width() == tw && img.height() == th) return std::move(img);
    auto target = make_target();
    const auto fit = ::raster::Transform::from_scale(
        static_cast<float>(tw) / static_cast<float>(img.width()),
        static_cast<float>(th) / static_cast<float>(img.height()));
    target.as_mut().draw_pixmap(
        0.0f, 0.0f, img.as_ref(),
        {1.0f, ::raster::BlendMode::Source, ::raster::FilterQuality::Bicubic}, fit);
    return target;
}

void EmbeddedRaster::want(float scale) const {
    if (source_->kind != PngSourceKind::Assets) return;
    const auto v = choose_variant(source_->variants, scale, [](const PngVariant&) { return true; });
    if (v && !assets::get(source_->variants[*v].asset)) assets::want(source_->variants[*v].asset);
}

bool EmbeddedRaster::is_stand_in(float scale) const noexcept {
    for (const Entry& e : cache_) {
        if (e.provisional && same_scale(e.scale, scale)) return true;
    }
    return false;
}

std::vector<float> EmbeddedRaster::cached_scales() const {
    std::vector<float> out;
    for (const Entry& e : cache_) out.push_back(e.scale);
    return out;
}

SkinRaster::SkinRaster(const void* identity, std::span<const EmbeddedPngs> frames)
    : identity_(identity) {
    frames_.reserve(frames.size());
    for (const EmbeddedPngs& f : frames) frames_.emplace_back(f, ::raster::Color::transparent());
}

const ::raster::Pixmap& SkinRaster::frame(std::size_t index, float scale) {
    if (index >= frames_.size()) base::stop(messages::SKIN_FRAME_INDEX);
    if (!last_scale_ || !same_scale(*last_scale_, scale)) {
        for (const EmbeddedRaster& f : frames_) f.want(scale);
        last_scale_ = scale;
    }
    return frames_[index].faceplate(scale);
}

SharedSkinRaster SkinCache::get_frames(const void* identity, std::span<const EmbeddedPngs> frames) {
    for (const auto& [id, raster] : rasters_) {
        if (id == identity) return raster;
    }
    rasters_.emplace_back(identity, SharedSkinRaster::make(identity, frames));
    return rasters_.back().second;
}

}  // namespace ondrel_core::raster

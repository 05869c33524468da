/*
 * Turns embedded or asset-backed PNG variants into faceplate pixmaps at a display scale, caching
 * at most two scales per image with the most recently used entry last. A request first plans a Job
 * on the calling thread: it picks the variant, pins the asset bytes and sizes the target.
 * Job::make then decodes and resamples, either inline in faceplate or on a worker started by
 * prefetch. store then moves the result into the cache or rethrows its failure. Entries made while
 * the preferred asset was absent are provisional and are reused only under the same asset
 * generation.
 */
#include "ondrel-core/raster.h"

#include <bit>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-core/assets.h"
#include "ondrel-core/messages.h"
#include "platform/raster/png.h"

namespace ondrel_core::raster {

namespace {

bool same_scale(float a, float b) noexcept {
    // Compares bit patterns, so 0.0 and -0.0 are different keys and a NaN scale matches an
    // identical NaN.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::uint32_t target_side(float logical, float scale) noexcept {
    // Never below 1, so the target pixmap always has a non-zero size. For example, 1060 logical
    // pixels at scale 1.5 gives 1590.
    return std::max(base::round_to<std::uint32_t>(logical * scale), std::uint32_t{1});
}

}  // namespace

// One image at one scale: what the editor thread chose, then what `make` produced from it. `make`
// reads only the chosen bytes and writes only this record, so a worker thread may run it.
struct EmbeddedRaster::Job {
    float scale = 1.0f;
    // Set when the preferred variant's asset was not yet available, or when no variant could be
    // used.
    bool provisional = false;
    // The assets::generation() value at planning time, which find compares for provisional
    // entries.
    std::uint64_t generation = 0;
    // Target size in physical pixels, from target_side.
    std::uint32_t tw = 1, th = 1;
    ::raster::Color clear;
    const PngVariant* variant = nullptr;  // null: the clear colour stands in
    // True for asset-backed sources: the bytes come from held, and a decode error names the asset.
    bool named = false;
    assets::Bytes held;  // keeps an asset's bytes alive while they are decoded
    // Views either the variant's embedded bytes or the bytes in held.
    std::span<const std::uint8_t> png;

    std::optional<::raster::Pixmap> image;
    // make sets either image or failure. store rethrows the failure on the thread that calls it.
    std::exception_ptr failure;
    // Started only by prefetch. The destructor joins it, so the Job outlives the worker's use of
    // it.
    std::thread worker;

    ~Job() {
        if (worker.joinable()) worker.join();
    }

    // Catches everything so that an error raised on the worker thread can reach store as an
    // exception_ptr.
    void make() noexcept {
        try {
            image = run();
        } catch (...) {
            failure = std::current_exception();
        }
    }

    ::raster::Pixmap run() const {
        // The target is made only when the decoded image cannot serve as it is.
        const auto make_target = [&] {
            auto target = ::raster::Pixmap::make(tw, th);
            // An empty result from Pixmap::make stops with FACEPLATE_SIZE.
            if (!target) base::stop(messages::FACEPLATE_SIZE);
            return std::move(*target);
        };
        // Without a variant, the result is a solid pixmap in the clear colour.
        if (variant == nullptr) {
            auto target = make_target();
            target.fill(clear);
            return target;
        }
        auto decoded = ::raster::decode_png(png);
        if (!decoded.pixmap) {
            // For a corrupt embedded PNG at scale 2, this builds "faceplate PNG for scale 2
            // (embedded) is corrupt: " followed by the decoder's reason.
            std::string msg(messages::CORRUPT_PNG_0);
            msg += base::format_shortest(variant->scale);
            msg += messages::CORRUPT_PNG_1;
            msg += named ? variant->asset : messages::EMBEDDED;
            msg += messages::CORRUPT_PNG_2;
            msg += decoded.error;
            base::stop(msg);
        }
        ::raster::Pixmap& img = *decoded.pixmap;
        // A decoded image already at the target size is returned as it is, with no resampling.
        if (img.width() == tw && img.height() == th) return std::move(img);
        auto target = make_target();
        // Scales each axis on its own; for example, an 800-pixel-wide image into a 1200 target
        // scales x by 1.5. Source blending writes the resampled pixels in place of the target's.
        const auto fit = ::raster::Transform::from_scale(static_cast<float>(tw) / static_cast<float>(img.width()),
                                                         static_cast<float>(th) / static_cast<float>(img.height()));
        target.as_mut().draw_pixmap(0.0f, 0.0f, img.as_ref(),
                                    {1.0f, ::raster::BlendMode::Source, ::raster::FilterQuality::Bicubic}, fit);
        return target;
    }
};

EmbeddedRaster::EmbeddedRaster(const EmbeddedPngs& source, ::raster::Color clear) noexcept
    : source_(&source), clear_(clear) {}
EmbeddedRaster::EmbeddedRaster(EmbeddedRaster&&) noexcept = default;
EmbeddedRaster& EmbeddedRaster::operator=(EmbeddedRaster&&) noexcept = default;
EmbeddedRaster::~EmbeddedRaster() = default;

std::optional<std::size_t> EmbeddedRaster::find(float scale, std::uint64_t generation) const noexcept {
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const Entry& e = cache_[i];
        // A provisional entry matches only under the same generation, so a request after the
        // generation changes plans a new decode.
        if (same_scale(e.scale, scale) && (!e.provisional || e.generation == generation)) return i;
    }
    return std::nullopt;
}

const ::raster::Pixmap& EmbeddedRaster::faceplate(float scale) {
    // A finished or running prefetch is folded into the cache first, so its scale can be found
    // below.
    take_prefetched();
    if (const auto i = find(scale, assets::generation())) {
        // Moving the hit to the back keeps recency order, so store's eviction of the front drops
        // the least recently used scale.
        Entry hit = std::move(cache_[*i]);
        cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(*i));
        cache_.push_back(std::move(hit));
        return cache_.back().pixmap;
    }
    // On a miss, planning and decoding both run on this thread before storing.
    const auto job = plan(scale);
    job->make();
    return store(*job);
}

void EmbeddedRaster::prefetch(float scale) {
    // A pending job for the same scale is left running.
    if (job_ && same_scale(job_->scale, scale)) return;
    // Otherwise the previous job is joined and stored, so at most one prefetch is outstanding.
    take_prefetched();
    if (find(scale, assets::generation())) return;
    auto job = plan(scale);
    try {
        // The worker gets a raw pointer. job_ owns the Job, and take_prefetched or the Job's
        // destructor joins before it is freed.
        job->worker = std::thread([j = job.get()] { j->make(); });
    } catch (const std::system_error&) {
        job->make();  // no thread to be had: the work is done now instead
    }
    job_ = std::move(job);
}

void EmbeddedRaster::take_prefetched() {
    if (!job_) return;
    // job_ is emptied before storing, so a failure rethrown by store leaves no pending job behind.
    const auto job = std::move(job_);
    if (job->worker.joinable()) job->worker.join();
    store(*job);
}

std::unique_ptr<EmbeddedRaster::Job> EmbeddedRaster::plan(float scale) {
    auto job = std::make_unique<Job>();
    job->scale = scale;
    job->generation = assets::generation();
    job->tw = target_side(source_->width, scale);
    job->th = target_side(source_->height, scale);
    job->clear = clear_;
    job->named = source_->kind == PngSourceKind::Assets;
    const bool named = job->named;
    const auto variants = source_->variants;

    // The best variant for the scale, whether or not its asset is loaded.
    const auto preferred = choose_variant(variants, scale, [](const PngVariant&) { return true; });
    // If the preferred asset is not loaded, it is requested and the result is marked provisional,
    // so a later generation gets a new decode.
    if (named && preferred && !assets::get(variants[*preferred].asset)) {
        assets::want(variants[*preferred].asset);
        job->provisional = true;
    }
    // The best variant among those usable now. For embedded sources every variant counts as
    // usable.
    const auto chosen = choose_variant(variants, scale,
                                       [&](const PngVariant& v) { return !named || assets::get(v.asset).has_value(); });
    // No usable variant: the job keeps no variant and produces a clear-colour pixmap, marked
    // provisional.
    if (!chosen) {
        job->provisional = true;
        return job;
    }
    job->variant = &variants[*chosen];
    job->png = job->variant->png;
    if (named) {
        // The asset's Bytes are kept in the job for the decode, and png views them instead of the
        // variant's embedded span.
        job->held = *assets::get(job->variant->asset);
        job->png = *job->held;
    }
    // Counts only planned decodes; clear-colour jobs return earlier and are not counted.
    ++decodes_;
    return job;
}

const ::raster::Pixmap& EmbeddedRaster::store(Job& job) {
    if (job.failure) std::rethrow_exception(job.failure);
    // Drops any existing entry for this scale, so each scale appears at most once.
    std::erase_if(cache_, [&](const Entry& e) { return same_scale(e.scale, job.scale); });
    // Decided before the push: with two entries already present, the new one is added and the
    // front, least recent, is removed.
    const bool evict = cache_.size() >= 2;
    cache_.push_back(Entry{std::move(*job.image), job.scale, job.provisional, job.generation});
    if (evict) cache_.erase(cache_.begin());
    if (cache_.empty()) base::stop(messages::JUST_CACHED);
    return cache_.back().pixmap;
}

void EmbeddedRaster::want(float scale) const {
    // Requests the preferred asset without decoding anything; embedded sources need nothing.
    if (source_->kind != PngSourceKind::Assets) return;
    const auto v = choose_variant(source_->variants, scale, [](const PngVariant&) { return true; });
    if (v && !assets::get(source_->variants[*v].asset)) assets::want(source_->variants[*v].asset);
}

bool EmbeddedRaster::is_stand_in(float scale) const noexcept {
    // True when the cached entry for this scale is provisional, whatever the current generation.
    for (const Entry& e : cache_) {
        if (e.provisional && same_scale(e.scale, scale)) return true;
    }
    return false;
}

std::vector<float> EmbeddedRaster::cached_scales() const {
    std::vector<float> out;
    // In cache order, least recently used first.
    for (const Entry& e : cache_) out.push_back(e.scale);
    return out;
}

SkinRaster::SkinRaster(const void* identity, std::span<const EmbeddedPngs> frames) : identity_(identity) {
    frames_.reserve(frames.size());
    // One EmbeddedRaster per frame, cleared to transparent where a frame has no usable variant.
    for (const EmbeddedPngs& f : frames) frames_.emplace_back(f, ::raster::Color::transparent());
}

const ::raster::Pixmap& SkinRaster::frame(std::size_t index, float scale) {
    if (index >= frames_.size()) base::stop(messages::SKIN_FRAME_INDEX);
    // On each change of scale, every frame's preferred asset is requested at once. Only the frame
    // being drawn is decoded.
    if (!last_scale_ || !same_scale(*last_scale_, scale)) {
        for (const EmbeddedRaster& f : frames_) f.want(scale);
        last_scale_ = scale;
    }
    return frames_[index].faceplate(scale);
}

SharedSkinRaster SkinCache::get_frames(const void* identity, std::span<const EmbeddedPngs> frames) {
    // A linear search by identity pointer. A match returns the shared raster already made, and the
    // frames argument is ignored.
    for (const auto& [id, raster] : rasters_) {
        if (id == identity) return raster;
    }
    // A new identity gets a SharedSkinRaster built from these frames, then kept for later lookups.
    rasters_.emplace_back(identity, SharedSkinRaster::make(identity, frames));
    return rasters_.back().second;
}

}  // namespace ondrel_core::raster

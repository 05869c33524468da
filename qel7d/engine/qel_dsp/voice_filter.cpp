/*
 * step passes the whole sample to the shared kernel with no gap work. ramp adds each coefficient's
 * per-frame step four lanes at a time over the given halves, and clear_state restores the stage
 * memories and gain ratios to their reset values.
 */
#include "qel7d/engine/qel_dsp/voice_filter.h"

#include "qel7d/engine/qel_dsp/voice_filter_kernels.h"

namespace qel7d_engine::qel_dsp::filter {

using kernels::NoGap;

void VoiceFilter::step(const Lane8& in, Lane8& out, Halves hs) noexcept { kernels::step(*this, in, out, hs, NoGap{}); }

void VoiceFilter::ramp(Halves hs) noexcept {
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
        const auto move = [h](Lane8& v, const Lane8& d) {
            using namespace korvane_dsp::lanes;
            store(v.data() + h, load(v.data() + h) + load(d.data() + h));
        };
        move(filter_g, filter_g_step);
        move(filter_k, filter_k_step);
        move(filter_drive, filter_drive_step);
    }
}

void VoiceFilter::clear_state() noexcept {
    for (Lane8* s : {&filter_s1, &filter_s2, &filter_s3, &filter_s4}) s->fill(0.0f);
    // A ratio of 1 is tanh(v)/v as v goes to 0, which matches the zeroed memories.
    for (Lane8* t : {&filter_t1, &filter_t2, &filter_t3, &filter_t4}) t->fill(1.0f);
}

}  // namespace qel7d_engine::qel_dsp::filter

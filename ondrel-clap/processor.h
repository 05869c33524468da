#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "base/fp_mode.h"
#include "ondrel-bridge/engine.h"
#include "ondrel-bridge/link.h"
#include "ondrel-clap/host_events.h"
#include "ondrel-clap/main_thread.h"
#include "ondrel-clap/messages.h"
#include "platform/clap/abi.h"
#include "platform/clap/events.h"
#include "platform/clap/host.h"

// The audio-thread part of an instance, between activation and deactivation: it owns the engine
// and the audio end of the editor link. Nothing here allocates, locks or throws.
namespace ondrel_clap::processor {

// How the first input and output ports pair up.
enum class BufferPair : std::uint8_t { F32, ExpectedF32, Unpaired };

// Which widths a side offers; a missing side, or one with neither buffers nor channels, offers both.
enum class Widths : std::uint8_t { F32, F64, Both, Broken };
Widths widths_of(const clap_abi::clap_audio_buffer* side) noexcept;
BufferPair pair_of(Widths in, Widths out) noexcept;

// Chooses up to two output channels of the 32-bit pair and prepares them: each takes its input
// when the host gave a separate one, else starts from silence. Returns how many were chosen.
std::uint32_t prepare_outputs(const clap_abi::clap_audio_buffer* in, clap_abi::clap_audio_buffer* out,
                              std::uint32_t frames, std::array<float*, 2>& channels) noexcept;

template <ondrel_bridge::engine::Engine E>
class Processor {
public:
    // `max_frames`: the most frames a block may have, as the host activated the instance.
    Processor(std::unique_ptr<E> engine, ondrel_bridge::link::Link link, Shared& shared,
              ondrel_model::param::ParamTable table, std::uint32_t max_frames) noexcept
        : engine_(std::move(engine)), link_(std::move(link)), shared_(shared), table_(table), max_frames_(max_frames) {}

    ondrel_bridge::link::Link release_link() noexcept { return std::move(link_); }
    E& engine() noexcept { return *engine_; }

    void reset() noexcept { engine_->reset(); }

    clap_abi::clap_process_status process(const clap_abi::clap_process* p, const clap_abi::clap_host* host) noexcept {
        using namespace clap_abi;
        if (p == nullptr) return CLAP_PROCESS_ERROR;
        base::DenormalGuard fp;
        ClapHostEvents out_events(p->out_events, table_);
        link_.ui_to_host(out_events, *engine_);
        engine_->transport(transport_of(p->transport));

        const InputEvents events(p->in_events);
        const bool no_ports = p->audio_outputs_count == 0 && p->audio_inputs_count == 0;
        if (no_ports) {
            for (const Event e : events) apply(e.header);
            return CLAP_PROCESS_CONTINUE;
        }
        const clap_audio_buffer* in = p->audio_inputs_count > 0 ? p->audio_inputs : nullptr;
        clap_audio_buffer* out = p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
        switch (pair_of(widths_of(in), widths_of(out))) {
            case BufferPair::F32: break;
            case BufferPair::ExpectedF32: log(host, CLAP_LOG_ERROR, messages::EXPECTED_F32); return CLAP_PROCESS_ERROR;
            case BufferPair::Unpaired: log(host, CLAP_LOG_ERROR, messages::UNPAIRED_BUFFERS); return CLAP_PROCESS_ERROR;
        }
        const std::uint32_t frames = p->frames_count;
        // A block past the maximum may be longer than the host's buffers: nothing is written, the
        // events still take effect, and the host discards the block.
        if (frames > max_frames_) {
            for (const Event e : events) apply(e.header);
            log(host, CLAP_LOG_HOST_MISBEHAVING, messages::FRAMES_PAST_MAXIMUM);
            return CLAP_PROCESS_ERROR;
        }
        std::array<float*, 2> channels{};
        const std::uint32_t count = prepare_outputs(in, out, frames, channels);

        Batcher batcher(events);
        Batch batch;
        while (batcher.next(batch)) {
            for (const Event e : batch) apply(e.header);
            const auto range = batch.range(frames);
            if (range.begin < range.end) {
                ondrel_bridge::engine::Outputs o;
                o.count = count;
                o.frames = range.end - range.begin;
                for (std::uint32_t c = 0; c < count; ++c) o.channels[c] = channels[c] + range.begin;
                engine_->process(o);
            }
        }
        ondrel_bridge::engine::Outputs block;
        block.count = count;
        block.frames = frames;
        for (std::uint32_t c = 0; c < count; ++c) block.channels[c] = channels[c];
        link_.end().tap().write_block(*engine_, block);
        return CLAP_PROCESS_CONTINUE;
    }

    // The host's flush while active: the editor's changes, then every note and value, in order.
    void flush(const clap_abi::clap_input_events* in, const clap_abi::clap_output_events* out) noexcept {
        ClapHostEvents out_events(out, table_);
        link_.ui_to_host(out_events, *engine_);
        for (const clap_abi::Event e : clap_abi::InputEvents(in)) apply(e.header);
    }

private:
    void apply(const clap_abi::clap_event_header* header) noexcept {
        if (const auto note = note_event(header)) {
            engine_->note(*note);
        } else if (const auto pv = param_value(header, shared_.ids, table_)) {
            engine_->set_param(pv->first, pv->second);
            link_.end().publish_host(pv->first, pv->second);
        }
    }

    std::unique_ptr<E> engine_;
    ondrel_bridge::link::Link link_;
    Shared& shared_;
    ondrel_model::param::ParamTable table_;
    std::uint32_t max_frames_;
};

}  // namespace ondrel_clap::processor

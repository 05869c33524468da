#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/clap/abi.h"
#include "platform/vst3/abi.h"
#include "platform/vst3/params.h"

// The CLAP input events of one VST3 process call: note events, parameter changes (sample
// accurate, one event per queue point) and the MIDI-mapping parameters turned back into MIDI,
// sorted by time (equal times keep the order they were added in). Storage is sized on the main
// thread before activation; on the audio thread nothing here allocates, locks or throws. A block
// whose events do not fit is cut into pieces that do (BlockCutter); events pushed beyond the
// capacity are counted as dropped, which the cutter never lets happen.
namespace vst3_face {

class EventQueue {
public:
    EventQueue();
    // Main thread; may allocate. Clears the queue.
    void reserve(std::uint32_t capacity);
    std::uint32_t capacity() const noexcept { return capacity_; }

    void clear() noexcept { size_ = 0; }
    bool push_note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel, std::int16_t key,
                   double velocity, std::int32_t note_id) noexcept;
    bool push_param(std::uint32_t time, const ParamEntry& param, double plain) noexcept;
    bool push_midi(std::uint32_t time, std::uint16_t port, std::array<std::uint8_t, 3> bytes) noexcept;
    bool push_sysex(std::uint32_t time, std::uint16_t port, const std::uint8_t* bytes, std::uint32_t size) noexcept;
    void sort() noexcept;

    std::uint32_t size() const noexcept { return size_; }
    const clap_abi::clap_event_header* get(std::uint32_t index) const noexcept;
    const clap_abi::clap_input_events* list() const noexcept { return &list_; }
    // Events dropped since the last take (the queue was full).
    std::uint64_t take_dropped() noexcept;

private:
    union Slot {
        clap_abi::clap_event_header header;
        clap_abi::clap_event_note note;
        clap_abi::clap_event_param_value param;
        clap_abi::clap_event_midi midi;
        clap_abi::clap_event_midi_sysex sysex;
    };
    Slot* next_slot() noexcept;

    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<std::uint32_t[]> order_;
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::uint64_t dropped_ = 0;
    clap_abi::clap_input_events list_;
};

// Cuts one process call into pieces whose events fit an EventQueue, so that no event is ever
// dropped: each piece is a run of frames with the events that fall on them, times relative to the
// piece. A piece never spans more frames than `reserve` was given, nor more than MAX_WINDOW
// (hosts that send longer blocks get them cut too). When one frame alone holds more events than
// fit, they come in pieces without frames, in order, before the piece that renders that frame. A
// flush (no frames) gives pieces without frames only.
class BlockCutter {
public:
    // Frames counted at a time. A host may announce any maximum block size; what is reserved for
    // it stays within this (4 bytes a frame), and longer blocks are taken a window at a time.
    static constexpr std::uint32_t MAX_WINDOW = 65536;

    struct Piece {
        std::uint32_t start = 0;   // first frame of the block this piece renders
        std::uint32_t frames = 0;  // frames it renders; 0 for events only
    };

    // Main thread; may allocate.
    void reserve(std::uint32_t max_frames);

    void begin(const ProcessData& data, const ParamTable& params) noexcept;
    // The next piece and its events in `queue` (cleared first); false when the block is done.
    bool next(const ProcessData& data, const ParamTable& params, EventQueue& queue, Piece& piece) noexcept;

private:
    void count_window(const ProcessData& data, const ParamTable& params) noexcept;

    std::unique_ptr<std::uint32_t[]> counts_;  // events per frame of the current window
    std::uint32_t window_capacity_ = 0;
    std::uint32_t window_start_ = 0, window_end_ = 0;
    std::uint32_t frames_ = 0, span_ = 0;
    std::uint32_t start_ = 0;  // first frame not rendered yet
    std::uint32_t skip_ = 0;   // events on frame `start_` already delivered
};

// The CLAP transport for a VST3 process context: tempo, beat and bar positions, seconds, loop,
// time signature and play and record state, each only when the host marks it valid.
clap_abi::clap_event_transport transport_from(const ProcessContext& context) noexcept;

// `transport` moved on by `frames` at `sample_rate`: the seconds and, with a tempo, the beats.
clap_abi::clap_event_transport transport_after(clap_abi::clap_event_transport transport, std::uint32_t frames,
                                               double sample_rate) noexcept;

}  // namespace vst3_face

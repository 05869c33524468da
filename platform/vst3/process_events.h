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
// sorted by time (equal times in the order of their ranks, then in the order they were added).
// Storage is sized on the main thread before activation; on the audio thread nothing here
// allocates, locks or throws. A block whose events do not fit is cut into pieces that do
// (BlockCutter); events pushed beyond the capacity are counted as dropped, which the cutter never
// lets happen.
namespace vst3_face {

class EventQueue {
public:
    EventQueue();
    // Main thread; may allocate. Clears the queue.
    void reserve(std::uint32_t capacity);
    std::uint32_t capacity() const noexcept { return capacity_; }

    void clear() noexcept { size_ = carried_ = 0; }
    // Events pushed from now on sort after those of lower ranks at the same time (all rank 0
    // unless set).
    void set_rank(std::uint64_t rank) noexcept { rank_ = rank; }
    bool push_note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel, std::int16_t key,
                   double velocity, std::int32_t note_id) noexcept;
    bool push_param(std::uint32_t time, const ParamEntry& param, double plain) noexcept;
    bool push_midi(std::uint32_t time, std::uint16_t port, std::array<std::uint8_t, 3> bytes) noexcept;
    bool push_sysex(std::uint32_t time, std::uint16_t port, const std::uint8_t* bytes, std::uint32_t size) noexcept;
    void sort() noexcept;
    // Takes the last `n` events out of the list, carried over to the next piece; `clear_but_carried`
    // puts them back.
    void carry_over(std::uint32_t n) noexcept;
    // Empties the list but for the events carried over, which come first, all at `time`.
    void clear_but_carried(std::uint32_t time) noexcept;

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
    std::unique_ptr<std::uint64_t[]> ranks_;
    std::unique_ptr<std::uint64_t[]> keys_;  // room for sorting
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t carried_ = 0;  // slots after the list's events, carried over to the next piece
    std::uint64_t rank_ = 0;
    std::uint64_t dropped_ = 0;
    clap_abi::clap_input_events list_;
};

// Cuts one process call into pieces whose events fit an EventQueue, so that no event is ever
// dropped: each piece is a run of frames with the events that fall on them, times relative to the
// piece. A piece never spans more frames than `reserve` was given, nor more than MAX_WINDOW
// (hosts that send longer blocks get them cut too). When one frame alone holds more events than
// fit, they come in pieces without frames, in order, before the piece that renders that frame. A
// flush (no frames) gives pieces without frames only.
//
// Each entry of the host's lists is asked for once per process call, however many pieces the
// block takes. Events at one frame keep the order of the lists: parameter changes queue by queue
// and point by point, then the event list. A block whose announced entries all fit in the queue
// (the usual one) is read list after list and sorted once. Any other is merged by time as it is
// read, each list (each parameter's points, the event list) one entry ahead. Hosts list entries
// in time order by convention; one that comes earlier than an entry read before it in its list
// still lands on its own frame when it reaches the queue before that frame is rendered, which is
// always so when the whole block is one piece, and otherwise on the first frame not rendered yet.
class BlockCutter {
public:
    // Frames in one piece at most, whatever maximum block size a host announces.
    static constexpr std::uint32_t MAX_WINDOW = 65536;

    struct Piece {
        std::uint32_t start = 0;   // first frame of the block this piece renders
        std::uint32_t frames = 0;  // frames it renders; 0 for events only
    };

    // Main thread; may allocate. Room to read as many parameter queues at once as `params` has
    // parameters, the most a host sends.
    void reserve(std::uint32_t max_frames, const ParamTable& params);

    void begin(const ProcessData& data, const ParamTable& params) noexcept;
    // The next piece and its events in `queue` (cleared first); false when the block is done.
    bool next(const ParamTable& params, EventQueue& queue, Piece& piece) noexcept;

private:
    // One of the host's lists being read: a parameter's points, or the event list. It holds the
    // next entry the CLAP side takes, read and not queued yet.
    struct List {
        IParamValueQueue* points = nullptr;  // null: the event list
        const ParamEntry* entry = nullptr;   // null for a MIDI-mapping parameter
        MidiParam midi{};
        std::uint32_t rank = 0;  // the queue's index among the parameter changes; the event list comes last
        int32 count = 0;         // entries the host announced
        int32 read = 0;          // entries asked for
        int32 index = 0;         // the entry read ahead
        std::uint32_t time = 0;
        ParamValue value = 0.0;
        Event event{};
    };

    static constexpr std::uint64_t UNKNOWN = ~std::uint64_t{0};

    bool read_next(List& list) noexcept;
    bool find_queue(const ParamTable& params, List& list) noexcept;
    bool open_queue(std::uint32_t slot, const ParamTable& params) noexcept;
    void push_entry(const List& list, std::uint32_t t, EventQueue& queue) noexcept;
    void read_whole(EventQueue& queue, Piece& piece) noexcept;
    void start_merge(const ParamTable& params) noexcept;
    bool later(std::uint32_t a, std::uint32_t b) const noexcept;
    void push_list(std::uint32_t slot) noexcept;
    std::uint32_t pop_list() noexcept;
    std::uint32_t time_of(std::int32_t offset) const noexcept;

    std::unique_ptr<List[]> lists_;          // parameter queues, then the event list in the last slot
    std::unique_ptr<List[]> found_;          // parameter queues `begin` found, in the host's order
    std::unique_ptr<std::uint32_t[]> heap_;  // slots of the lists with an entry read ahead, earliest first
    std::uint32_t slots_ = 0, heap_size_ = 0;
    std::uint32_t found_count_ = 0, next_found_ = 0;  // queues found, and the next to open
    std::uint64_t announced_ = UNKNOWN;               // entries the host announces for the block
    IParameterChanges* changes_ = nullptr;
    IEventList* events_ = nullptr;
    int32 queues_ = 0, next_queue_ = 0;  // parameter queues announced, and the next to ask for
    std::uint32_t window_ = 0;
    std::uint32_t frames_ = 0, span_ = 0;
    std::uint32_t start_ = 0;  // first frame not rendered yet
    bool carrying_ = false;    // the queue carries events over to the next piece
    bool merging_ = false;     // the lists are being merged
};

// The CLAP transport for a VST3 process context: tempo, beat and bar positions, seconds, loop,
// time signature and play and record state, each only when the host marks it valid.
clap_abi::clap_event_transport transport_from(const ProcessContext& context) noexcept;

// `transport` moved on by `frames` at `sample_rate`: the seconds and, with a tempo, the beats.
clap_abi::clap_event_transport transport_after(clap_abi::clap_event_transport transport, std::uint32_t frames,
                                               double sample_rate) noexcept;

}  // namespace vst3_face

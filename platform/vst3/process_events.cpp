#include "platform/vst3/process_events.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace vst3_face {
namespace {

using namespace clap_abi;

std::uint32_t list_size(const clap_input_events* list) { return static_cast<const EventQueue*>(list->ctx)->size(); }
const clap_event_header* list_get(const clap_input_events* list, std::uint32_t index) {
    return static_cast<const EventQueue*>(list->ctx)->get(index);
}

clap_event_header header(std::uint16_t type, std::uint32_t size, std::uint32_t time) noexcept {
    return clap_event_header{
        .size = size, .time = time, .space_id = CLAP_CORE_EVENT_SPACE_ID, .type = type, .flags = 0};
}

std::int64_t fixed_beats(double quarter_notes) noexcept {
    return base::round_to<std::int64_t>(quarter_notes * static_cast<double>(CLAP_BEATTIME_FACTOR));
}

}  // namespace

EventQueue::EventQueue() : list_{.ctx = this, .size = &list_size, .get = &list_get} {}

void EventQueue::reserve(std::uint32_t capacity) {
    slots_ = std::make_unique<Slot[]>(capacity);
    order_ = std::make_unique<std::uint32_t[]>(capacity);
    ranks_ = std::make_unique<std::uint64_t[]>(capacity);
    keys_ = std::make_unique<std::uint64_t[]>(capacity);
    capacity_ = capacity;
    size_ = carried_ = 0;
}

EventQueue::Slot* EventQueue::next_slot() noexcept {
    if (size_ >= capacity_) {
        ++dropped_;
        return nullptr;
    }
    carried_ = 0;
    order_[size_] = size_;
    ranks_[size_] = rank_;
    return &slots_[size_++];
}

bool EventQueue::push_note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel,
                           std::int16_t key, double velocity, std::int32_t note_id) noexcept {
    Slot* s = next_slot();
    if (s == nullptr) return false;
    s->note = clap_event_note{.header = header(type, sizeof(clap_event_note), time),
                              .note_id = note_id,
                              .port_index = port,
                              .channel = channel,
                              .key = key,
                              .velocity = velocity};
    return true;
}

bool EventQueue::push_param(std::uint32_t time, const ParamEntry& param, double plain) noexcept {
    Slot* s = next_slot();
    if (s == nullptr) return false;
    s->param = clap_event_param_value{.header = header(CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value), time),
                                      .param_id = param.id,
                                      .cookie = param.cookie,
                                      .note_id = -1,
                                      .port_index = -1,
                                      .channel = -1,
                                      .key = -1,
                                      .value = plain};
    return true;
}

bool EventQueue::push_midi(std::uint32_t time, std::uint16_t port, std::array<std::uint8_t, 3> bytes) noexcept {
    Slot* s = next_slot();
    if (s == nullptr) return false;
    s->midi = clap_event_midi{.header = header(CLAP_EVENT_MIDI, sizeof(clap_event_midi), time),
                              .port_index = port,
                              .data = {bytes[0], bytes[1], bytes[2]}};
    return true;
}

bool EventQueue::push_sysex(std::uint32_t time, std::uint16_t port, const std::uint8_t* bytes,
                            std::uint32_t size) noexcept {
    Slot* s = next_slot();
    if (s == nullptr) return false;
    s->sysex = clap_event_midi_sysex{.header = header(CLAP_EVENT_MIDI_SYSEX, sizeof(clap_event_midi_sysex), time),
                                     .port_index = port,
                                     .buffer = bytes,
                                     .size = size};
    return true;
}

void EventQueue::sort() noexcept {
    // Slot indices are the insertion order, so ordering by (time, rank, index) keeps equal times
    // and ranks stable. Events mostly come in order already.
    const auto before = [this](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ta = slots_[a].header.time, tb = slots_[b].header.time;
        if (ta != tb) return ta < tb;
        return ranks_[a] != ranks_[b] ? ranks_[a] < ranks_[b] : a < b;
    };
    if (std::is_sorted(order_.get(), order_.get() + size_, before)) return;
    if (std::is_sorted(ranks_.get(), ranks_.get() + size_)) {
        // The ranks rise with the slots, so time and slot alone give the order, as plain numbers
        // that sort faster than looking both up.
        for (std::uint32_t i = 0; i < size_; ++i) keys_[i] = std::uint64_t{slots_[i].header.time} << 32 | i;
        std::sort(keys_.get(), keys_.get() + size_);
        for (std::uint32_t i = 0; i < size_; ++i) order_[i] = static_cast<std::uint32_t>(keys_[i]);
        return;
    }
    std::sort(order_.get(), order_.get() + size_, before);
}

void EventQueue::carry_over(std::uint32_t n) noexcept {
    // The slots are put in list order first (following each cycle of the order), so the events
    // carried over are the last slots and the list reads as before.
    for (std::uint32_t i = 0; i < size_; ++i) {
        if (order_[i] == i) continue;
        const Slot slot = slots_[i];
        const std::uint64_t rank = ranks_[i];
        for (std::uint32_t j = i;;) {
            const std::uint32_t k = order_[j];
            order_[j] = j;
            if (k == i) {
                slots_[j] = slot;
                ranks_[j] = rank;
                break;
            }
            slots_[j] = slots_[k];
            ranks_[j] = ranks_[k];
            j = k;
        }
    }
    carried_ = std::min(n, size_);
    size_ -= carried_;
}

void EventQueue::clear_but_carried(std::uint32_t time) noexcept {
    for (std::uint32_t i = 0; i < carried_; ++i) {
        slots_[i] = slots_[size_ + i];
        slots_[i].header.time = time;
        ranks_[i] = ranks_[size_ + i];
        order_[i] = i;
    }
    size_ = carried_;
    carried_ = 0;
}

const clap_event_header* EventQueue::get(std::uint32_t index) const noexcept {
    return index < size_ ? &slots_[order_[index]].header : nullptr;
}

std::uint64_t EventQueue::take_dropped() noexcept {
    const std::uint64_t d = dropped_;
    dropped_ = 0;
    return d;
}

namespace {

// The host's events the CLAP side takes: notes, polyphonic pressure and SysEx; note expressions,
// chords and scales it does not read.
bool taken(const Event& e) noexcept {
    switch (e.type) {
        case Event::kNoteOnEvent:
        case Event::kNoteOffEvent:
        case Event::kPolyPressureEvent: return true;
        case Event::kDataEvent: return e.data.type == DataEvent::kMidiSysEx && e.data.bytes != nullptr;
        default: return false;
    }
}

[[gnu::always_inline]] inline bool push_event(EventQueue& queue, std::uint32_t t, const Event& e) noexcept {
    const auto port = static_cast<std::int16_t>(std::clamp(e.busIndex, 0, 0x7FFF));
    switch (e.type) {
        case Event::kNoteOnEvent:
            return queue.push_note(CLAP_EVENT_NOTE_ON, t, port, e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity,
                                   e.noteOn.noteId);
        case Event::kNoteOffEvent:
            return queue.push_note(CLAP_EVENT_NOTE_OFF, t, port, e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity,
                                   e.noteOff.noteId);
        case Event::kPolyPressureEvent: {
            const int p =
                base::round_to<int>(std::clamp(static_cast<double>(e.polyPressure.pressure), 0.0, 1.0) * 127.0);
            return queue.push_midi(t, static_cast<std::uint16_t>(port),
                                   {static_cast<std::uint8_t>(0xA0 | (e.polyPressure.channel & 15)),
                                    static_cast<std::uint8_t>(e.polyPressure.pitch & 127),
                                    static_cast<std::uint8_t>(p)});
        }
        case Event::kDataEvent: return queue.push_sysex(t, static_cast<std::uint16_t>(port), e.data.bytes, e.data.size);
        default: return false;
    }
}

}  // namespace

void BlockCutter::reserve(std::uint32_t max_frames, const ParamTable& params) {
    window_ = std::clamp<std::uint32_t>(max_frames, 1, MAX_WINDOW);
    slots_ = static_cast<std::uint32_t>(std::max<int32>(params.count(), 1)) + 1;
    lists_ = std::make_unique<List[]>(slots_);
    found_ = std::make_unique<List[]>(slots_ - 1);
    heap_ = std::make_unique<std::uint32_t[]>(slots_);
    heap_size_ = found_count_ = next_found_ = 0;
}

std::uint32_t BlockCutter::time_of(std::int32_t offset) const noexcept {
    const std::int32_t last = frames_ > 0 ? static_cast<std::int32_t>(frames_ - 1) : 0;
    return static_cast<std::uint32_t>(std::clamp(offset, 0, last));
}

// The list's next entry the CLAP side takes, read ahead; false when the list has no more. A
// list ends at the first entry the host cannot give, whatever count it announced, so the reading
// is as long as what the host holds.
bool BlockCutter::read_next(List& list) noexcept {
    if (list.points != nullptr) {
        while (list.read < list.count) {
            const int32 i = list.read++;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (list.points->getPoint(i, offset, value) != kResultOk) break;
            // A non-finite value is refused: the parameter keeps the value it had.
            if (!std::isfinite(value)) continue;
            list.index = i;
            list.time = time_of(offset);
            list.value = value;
            return true;
        }
    } else {
        while (list.read < list.count) {
            const int32 i = list.read++;
            list.event = Event{};
            if (events_->getEvent(i, list.event) != kResultOk) break;
            if (!taken(list.event)) continue;
            list.index = i;
            list.time = time_of(list.event.sampleOffset);
            return true;
        }
    }
    list.read = list.count;
    return false;
}

// The host's next parameter queue the CLAP side takes, in `list` with nothing read yet; false when
// there is none.
bool BlockCutter::find_queue(const ParamTable& params, List& list) noexcept {
    while (changes_ != nullptr && next_queue_ < queues_) {
        const int32 q = next_queue_++;
        IParamValueQueue* values = changes_->getParameterData(q);
        if (values == nullptr) {
            next_queue_ = queues_;
            break;
        }
        const ParamID id = values->getParameterId();
        const ParamEntry* entry = params.find(id);
        const auto midi = params.midi_mapped() ? midi_param_of(id) : std::nullopt;
        if (entry == nullptr && !midi) continue;
        list = List{.points = values,
                    .entry = entry,
                    .midi = midi.value_or(MidiParam{}),
                    .rank = static_cast<std::uint32_t>(q),
                    .count = values->getPointCount()};
        return true;
    }
    return false;
}

// Opens the next parameter queue with an entry in `slot`, those `begin` found first; false when
// there is none.
bool BlockCutter::open_queue(std::uint32_t slot, const ParamTable& params) noexcept {
    List& list = lists_[slot];
    for (;;) {
        if (next_found_ < found_count_) {
            list = found_[next_found_++];
        } else if (!find_queue(params, list)) {
            return false;
        }
        if (read_next(list)) return true;
    }
}

// The heap's order: the list holding the later entry, or at one time the later list, sinks.
bool BlockCutter::later(std::uint32_t a, std::uint32_t b) const noexcept {
    const List &x = lists_[a], &y = lists_[b];
    return x.time != y.time ? x.time > y.time : x.rank > y.rank;
}

void BlockCutter::push_list(std::uint32_t slot) noexcept {
    heap_[heap_size_++] = slot;
    std::push_heap(heap_.get(), heap_.get() + heap_size_,
                   [this](std::uint32_t a, std::uint32_t b) { return later(a, b); });
}

std::uint32_t BlockCutter::pop_list() noexcept {
    std::pop_heap(heap_.get(), heap_.get() + heap_size_,
                  [this](std::uint32_t a, std::uint32_t b) { return later(a, b); });
    return heap_[--heap_size_];
}

[[gnu::always_inline]] inline void BlockCutter::push_entry(const List& list, std::uint32_t t,
                                                           EventQueue& queue) noexcept {
    queue.set_rank(std::uint64_t{list.rank} << 32 | static_cast<std::uint32_t>(list.index));
    if (list.points == nullptr) {
        push_event(queue, t, list.event);
    } else if (list.entry != nullptr) {
        queue.push_param(t, *list.entry, list.entry->to_plain(list.value));
    } else {
        queue.push_midi(t, 0, midi_bytes(list.midi, list.value));
    }
}

void BlockCutter::begin(const ProcessData& data, const ParamTable& params) noexcept {
    frames_ = data.numSamples > 0 ? static_cast<std::uint32_t>(data.numSamples) : 0;
    span_ = std::max<std::uint32_t>(frames_, 1);  // a flush delivers its events at frame 0
    start_ = 0;
    carrying_ = false;
    merging_ = false;
    heap_size_ = 0;
    found_count_ = next_found_ = 0;
    announced_ = UNKNOWN;
    changes_ = data.inputParameterChanges;
    queues_ = changes_ != nullptr ? changes_->getParameterCount() : 0;
    next_queue_ = 0;
    events_ = data.inputEvents;
    if (slots_ == 0) return;
    // The queues are found up front, so that the first piece knows whether all the entries the
    // host announces fit. Only a host repeating parameters has more than there are slots; its
    // count stays unknown.
    std::uint64_t announced = 0;
    while (found_count_ + 1 < slots_ && find_queue(params, found_[found_count_]))
        announced += static_cast<std::uint32_t>(std::max<int32>(found_[found_count_++].count, 0));
    List& list = lists_[slots_ - 1];
    list = List{.rank = 0xFFFFFFFFu, .count = events_ != nullptr ? events_->getEventCount() : 0};
    announced += static_cast<std::uint32_t>(std::max<int32>(list.count, 0));
    if (next_queue_ >= queues_) announced_ = announced;
}

void BlockCutter::read_whole(EventQueue& queue, Piece& piece) noexcept {
    queue.clear();
    for (std::uint32_t i = 0; i < found_count_; ++i) {
        List& list = found_[i];
        while (read_next(list)) push_entry(list, list.time, queue);
    }
    if (events_ != nullptr) {
        List& list = lists_[slots_ - 1];
        while (read_next(list)) push_entry(list, list.time, queue);
    }
    queue.sort();
    piece = Piece{.start = 0, .frames = frames_};
    start_ = span_;
}

void BlockCutter::start_merge(const ParamTable& params) noexcept {
    merging_ = true;
    // A host sends one queue per parameter at most; one that repeats a parameter gets the queues
    // beyond the slots opened as others run out.
    for (std::uint32_t slot = 0; slot + 1 < slots_ && open_queue(slot, params); ++slot) push_list(slot);
    if (events_ != nullptr && read_next(lists_[slots_ - 1])) push_list(slots_ - 1);
}

bool BlockCutter::next(const ParamTable& params, EventQueue& queue, Piece& piece) noexcept {
    if (start_ >= span_ || slots_ == 0 || queue.capacity() == 0) return false;
    if (!merging_) {
        // A block whose announced entries all fit is one piece: its lists are read one after
        // the other and sorted once. Hosts announce what they hold, so this is the usual case.
        if (span_ <= window_ && announced_ <= queue.capacity()) {
            read_whole(queue, piece);
            return true;
        }
        start_merge(params);
    }
    // Pieces never reach across a multiple of the window.
    const std::uint32_t window_end = std::min(span_, (start_ / window_ + 1) * window_);
    if (carrying_) {
        queue.clear_but_carried(0);
    } else {
        queue.clear();
    }
    carrying_ = false;

    // The lists' entries, earliest first, while they fit and fall in the window. An entry whose
    // frame an earlier piece rendered comes at the first frame of this one.
    const std::uint32_t capacity = queue.capacity();
    while (queue.size() < capacity && heap_size_ > 0 && lists_[heap_[0]].time < window_end) {
        const std::uint32_t slot = pop_list();
        List& list = lists_[slot];
        push_entry(list, std::max(list.time, start_) - start_, queue);
        if (read_next(list) || (list.points != nullptr && open_queue(slot, params))) push_list(slot);
    }
    queue.sort();

    std::uint32_t end = window_end;
    if (heap_size_ > 0 && lists_[heap_[0]].time < window_end) {
        // The queue is full and more falls in this window: the piece ends before the first frame
        // whose events are not all in.
        const std::uint32_t ahead = std::max(lists_[heap_[0]].time, start_) - start_;
        const std::uint32_t n = queue.size();
        const std::uint32_t last = queue.get(n - 1)->time;
        if (ahead > last) {
            end = start_ + ahead;
        } else if (last == 0) {
            // More events on one frame than fit: this queue of them goes without frames; the
            // frame is rendered with the last of them.
            piece = Piece{.start = start_, .frames = 0};
            return true;
        } else {
            // The last frame's events so far wait for the next piece.
            std::uint32_t k = 1;
            while (k < n && queue.get(n - 1 - k)->time == last) ++k;
            queue.carry_over(k);
            carrying_ = true;
            end = start_ + last;
        }
    }
    piece = Piece{.start = start_, .frames = frames_ == 0 ? 0 : end - start_};
    start_ = end;
    return true;
}

clap_event_transport transport_from(const ProcessContext& c) noexcept {
    clap_event_transport t{};
    t.header = header(CLAP_EVENT_TRANSPORT, sizeof(clap_event_transport), 0);
    if ((c.state & ProcessContext::kTempoValid) && std::isfinite(c.tempo)) {
        t.flags |= CLAP_TRANSPORT_HAS_TEMPO;
        t.tempo = c.tempo;
    }
    if (c.state & ProcessContext::kProjectTimeMusicValid) {
        t.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        t.song_pos_beats = fixed_beats(c.projectTimeMusic);
        if (c.state & ProcessContext::kBarPositionValid) t.bar_start = fixed_beats(c.barPositionMusic);
        if (c.state & ProcessContext::kCycleValid) {
            t.loop_start_beats = fixed_beats(c.cycleStartMusic);
            t.loop_end_beats = fixed_beats(c.cycleEndMusic);
        }
    }
    if (c.sampleRate > 0.0) {
        t.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        t.song_pos_seconds = base::round_to<std::int64_t>(static_cast<double>(c.projectTimeSamples) / c.sampleRate *
                                                          static_cast<double>(CLAP_SECTIME_FACTOR));
    }
    if (c.state & ProcessContext::kTimeSigValid) {
        t.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        t.tsig_num = static_cast<std::uint16_t>(std::clamp(c.timeSigNumerator, 0, 0xFFFF));
        t.tsig_denom = static_cast<std::uint16_t>(std::clamp(c.timeSigDenominator, 0, 0xFFFF));
    }
    if (c.state & ProcessContext::kPlaying) t.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (c.state & ProcessContext::kRecording) t.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (c.state & ProcessContext::kCycleActive) t.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    return t;
}

clap_event_transport transport_after(clap_event_transport t, std::uint32_t frames, double sample_rate) noexcept {
    if (frames == 0 || !std::isfinite(sample_rate) || !(sample_rate > 0.0)) return t;
    const double seconds = static_cast<double>(frames) / sample_rate;
    if (t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
        t.song_pos_seconds += base::round_to<std::int64_t>(seconds * static_cast<double>(CLAP_SECTIME_FACTOR));
    }
    if ((t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) && (t.flags & CLAP_TRANSPORT_HAS_TEMPO))
        t.song_pos_beats += fixed_beats(seconds * t.tempo / 60.0);
    return t;
}

}  // namespace vst3_face

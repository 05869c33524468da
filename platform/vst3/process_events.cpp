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
    capacity_ = capacity;
    size_ = 0;
}

EventQueue::Slot* EventQueue::next_slot() noexcept {
    if (size_ >= capacity_) {
        ++dropped_;
        return nullptr;
    }
    order_[size_] = size_;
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
    // Slot indices are the insertion order, so ordering by (time, index) keeps equal times stable;
    // std::sort works in place.
    std::sort(order_.get(), order_.get() + size_, [this](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ta = slots_[a].header.time, tb = slots_[b].header.time;
        return ta != tb ? ta < tb : a < b;
    });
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

// Calls `fn(time, push)` for every event of one process call that the CLAP side takes, always in
// the same order: parameter changes (queue by queue, point by point), then the event list. `time`
// is clamped into the block; `push(queue, t)` queues the event at time `t`. A list ends at the
// first entry the host cannot give, whatever count it announced, so the walk is as long as what
// the host holds.
template <class Fn>
void visit_events(const ProcessData& data, const ParamTable& params, Fn&& fn) noexcept {
    const std::int32_t last = data.numSamples > 0 ? data.numSamples - 1 : 0;
    auto time_of = [last](std::int32_t offset) noexcept {
        return static_cast<std::uint32_t>(std::clamp(offset, 0, last));
    };

    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* values = changes->getParameterData(q);
            if (values == nullptr) break;
            const ParamID id = values->getParameterId();
            const ParamEntry* entry = params.find(id);
            const auto midi = params.midi_mapped() ? midi_param_of(id) : std::nullopt;
            if (entry == nullptr && !midi) continue;
            const int32 points = values->getPointCount();
            for (int32 i = 0; i < points; ++i) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (values->getPoint(i, offset, value) != kResultOk) break;
                // A non-finite value is refused: the parameter keeps the value it had.
                if (!std::isfinite(value)) continue;
                fn(time_of(offset), [&](EventQueue& queue, std::uint32_t t) {
                    if (entry != nullptr) return queue.push_param(t, *entry, entry->to_plain(value));
                    return queue.push_midi(t, 0, midi_bytes(*midi, value));
                });
            }
        }
    }

    if (IEventList* events = data.inputEvents) {
        const int32 n = events->getEventCount();
        for (int32 i = 0; i < n; ++i) {
            Event e{};
            if (events->getEvent(i, e) != kResultOk) break;
            const auto port = static_cast<std::int16_t>(std::clamp(e.busIndex, 0, 0x7FFF));
            switch (e.type) {
                case Event::kNoteOnEvent:
                    fn(time_of(e.sampleOffset), [&](EventQueue& queue, std::uint32_t t) {
                        return queue.push_note(CLAP_EVENT_NOTE_ON, t, port, e.noteOn.channel, e.noteOn.pitch,
                                               e.noteOn.velocity, e.noteOn.noteId);
                    });
                    break;
                case Event::kNoteOffEvent:
                    fn(time_of(e.sampleOffset), [&](EventQueue& queue, std::uint32_t t) {
                        return queue.push_note(CLAP_EVENT_NOTE_OFF, t, port, e.noteOff.channel, e.noteOff.pitch,
                                               e.noteOff.velocity, e.noteOff.noteId);
                    });
                    break;
                case Event::kPolyPressureEvent: {
                    const int p =
                        base::round_to<int>(std::clamp(static_cast<double>(e.polyPressure.pressure), 0.0, 1.0) * 127.0);
                    fn(time_of(e.sampleOffset), [&](EventQueue& queue, std::uint32_t t) {
                        return queue.push_midi(t, static_cast<std::uint16_t>(port),
                                               {static_cast<std::uint8_t>(0xA0 | (e.polyPressure.channel & 15)),
                                                static_cast<std::uint8_t>(e.polyPressure.pitch & 127),
                                                static_cast<std::uint8_t>(p)});
                    });
                    break;
                }
                case Event::kDataEvent:
                    if (e.data.type == DataEvent::kMidiSysEx && e.data.bytes != nullptr) {
                        fn(time_of(e.sampleOffset), [&](EventQueue& queue, std::uint32_t t) {
                            return queue.push_sysex(t, static_cast<std::uint16_t>(port), e.data.bytes, e.data.size);
                        });
                    }
                    break;
                default: break;  // note expressions, chords, scales: nothing the CLAP side reads
            }
        }
    }
}

}  // namespace

void BlockCutter::reserve(std::uint32_t max_frames) {
    const std::uint32_t window = std::clamp<std::uint32_t>(max_frames, 1, MAX_WINDOW);
    counts_ = std::make_unique<std::uint32_t[]>(window);
    window_capacity_ = window;
}

void BlockCutter::begin(const ProcessData& data, const ParamTable& params) noexcept {
    frames_ = data.numSamples > 0 ? static_cast<std::uint32_t>(data.numSamples) : 0;
    span_ = std::max<std::uint32_t>(frames_, 1);  // a flush delivers its events at frame 0
    start_ = 0;
    skip_ = 0;
    count_window(data, params);
}

void BlockCutter::count_window(const ProcessData& data, const ParamTable& params) noexcept {
    window_start_ = start_;
    window_end_ = std::min(span_, start_ + window_capacity_);
    std::fill(counts_.get(), counts_.get() + (window_end_ - window_start_), 0u);
    visit_events(data, params, [&](std::uint32_t time, auto&&) {
        if (time >= window_start_ && time < window_end_) ++counts_[time - window_start_];
    });
}

bool BlockCutter::next(const ProcessData& data, const ParamTable& params, EventQueue& queue, Piece& piece) noexcept {
    if (start_ >= span_ || window_capacity_ == 0 || queue.capacity() == 0) return false;
    if (start_ >= window_end_) count_window(data, params);
    const std::uint32_t capacity = queue.capacity();
    queue.clear();

    const std::uint32_t here = counts_[start_ - window_start_] - skip_;
    if (here > capacity) {
        // More events on one frame than fit: they go in order, a queue at a time, in pieces
        // without frames; the frame itself is rendered with the last of them.
        std::uint32_t seen = 0;
        visit_events(data, params, [&](std::uint32_t time, auto&& push) {
            if (time != start_) return;
            if (seen >= skip_ && seen < skip_ + capacity) push(queue, 0);
            ++seen;
        });
        skip_ += capacity;
        piece = Piece{.start = start_, .frames = 0};
        return true;
    }

    // The longest run of frames whose events fit.
    std::uint32_t end = start_ + 1, taken = here;
    while (end < window_end_ && taken + counts_[end - window_start_] <= capacity)
        taken += counts_[end++ - window_start_];

    std::uint32_t seen_here = 0;
    visit_events(data, params, [&](std::uint32_t time, auto&& push) {
        if (time < start_ || time >= end) return;
        if (time == start_ && seen_here++ < skip_) return;
        push(queue, time - start_);
    });
    queue.sort();
    piece = Piece{.start = start_, .frames = frames_ == 0 ? 0 : end - start_};
    start_ = end;
    skip_ = 0;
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

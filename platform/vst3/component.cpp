#include "platform/vst3/component.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "base/numbers.h"
#include "platform/clap/streams.h"
#include "platform/vst3/component_call.h"
#include "platform/vst3/messages.h"
#include "platform/vst3/plug_view.h"
#include "platform/vst3/text.h"
#include "platform/vst3/thread_marks.h"

namespace vst3_face {

using namespace clap_abi;
using component_detail::audio_calls;
using component_detail::sends;

// ---- Helpers -------------------------------------------------------------------------------------

namespace {

// A CLAP output stream writing to the host's IBStream.
std::int64_t stream_write(const clap_ostream* s, const void* buffer, std::uint64_t size) {
    auto* stream = static_cast<IBStream*>(s->ctx);
    const auto n = static_cast<int32>(std::min<std::uint64_t>(size, 1u << 30));
    int32 written = 0;
    if (stream->write(const_cast<void*>(buffer), n, &written) != kResultOk || written < 0) return -1;
    return written;
}

// A CLAP input stream reading the host's IBStream; 0 at its end.
std::int64_t stream_read(const clap_istream* s, void* buffer, std::uint64_t size) {
    auto* stream = static_cast<IBStream*>(s->ctx);
    const auto n = static_cast<int32>(std::min<std::uint64_t>(size, 1u << 30));
    int32 got = 0;
    const tresult r = stream->read(buffer, n, &got);
    if (got < 0 || got > n) return -1;
    if (r != kResultOk && got == 0) return r == kResultFalse ? 0 : -1;
    return got;
}

// Points the plug-in's declared buses at the host's channels from `first_frame` on. The host's
// counts are believed only as far as the plug-in declares: a host may claim more buses or channels
// than it passes. A declared channel it leaves out (a missing bus, a short or absent channel array,
// a null channel) gets a zeroed stand-in of its own from `stand_ins`, `stride` floats each.
void point_buses(std::array<clap_audio_buffer, MAX_BUSES>& clap, std::uint32_t declared, const AudioBusBuffers* host,
                 int32 host_count, std::uint32_t first_frame, std::uint32_t frames, float* stand_ins,
                 std::size_t stride) noexcept {
    const std::int64_t given = host == nullptr ? 0 : std::clamp<std::int64_t>(host_count, 0, declared);
    float* stand_in = stand_ins;
    for (std::uint32_t b = 0; b < declared; ++b) {
        const clap_audio_buffer& bus = clap[b];
        float* const* theirs = b < given ? host[b].channelBuffers32 : nullptr;
        const std::uint32_t passed =
            theirs != nullptr ? static_cast<std::uint32_t>(std::max(host[b].numChannels, 0)) : 0;
        for (std::uint32_t c = 0; c < bus.channel_count; ++c, stand_in += stride) {
            float* ch = c < passed ? theirs[c] : nullptr;
            if (ch != nullptr) {
                bus.data32[c] = ch + first_frame;
            } else {
                std::fill_n(stand_in, frames, 0.0f);
                bus.data32[c] = stand_in;
            }
        }
    }
}

// Of the host's output buses that stand for declared ones.
void clear_silence_flags(ProcessData& data, std::uint32_t declared) noexcept {
    const std::int64_t passed = data.outputs == nullptr ? 0 : std::clamp<std::int64_t>(data.numOutputs, 0, declared);
    for (std::int64_t b = 0; b < passed; ++b) data.outputs[b].silenceFlags = 0;
}

// Lays the plug-in's declared buses over `channels`, as many channels as fit, for each piece of a
// block to point. Answers the number of buses; `used` counts the channels laid out.
template <class Buses>
std::uint32_t lay_out_buses(const Buses& declared, std::array<clap_audio_buffer, MAX_BUSES>& clap,
                            std::array<float*, MAX_CHANNELS>& channels, std::size_t& used) noexcept {
    const std::size_t n = std::min(declared.size(), MAX_BUSES);
    used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto wanted = static_cast<std::size_t>(std::max(declared[i].info.channelCount, 0));
        const std::size_t k = std::min(wanted, MAX_CHANNELS - used);
        clap[i] = clap_audio_buffer{.data32 = channels.data() + used,
                                    .data64 = nullptr,
                                    .channel_count = static_cast<std::uint32_t>(k),
                                    .latency = 0,
                                    .constant_mask = 0};
        used += k;
    }
    return static_cast<std::uint32_t>(n);
}

SpeakerArrangement arrangement_for(std::uint32_t channels) noexcept {
    if (channels == 1) return kSpeakerArrMono;
    if (channels == 2) return kSpeakerArrStereo;
    return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
}

// The host's name and run loop, from its context.
void ask_context(FUnknown& context, std::string& name, Counted<linux_ui::IRunLoop>& loop) {
    void* app = nullptr;
    if (context.queryInterface(IHostApplication::IID.data(), &app) == kResultOk && app) {
        const auto host_app = Counted<IHostApplication>::adopt(static_cast<IHostApplication*>(app));
        String128 text{};
        if (host_app->getName(text) == kResultOk) name = from_utf16(text, 128);
    }
    void* found = nullptr;
    if (context.queryInterface(linux_ui::IRunLoop::IID.data(), &found) == kResultOk && found)
        loop = Counted<linux_ui::IRunLoop>::adopt(static_cast<linux_ui::IRunLoop*>(found));
}

}  // namespace

constinit ThreadMarks component_detail::audio_calls;
constinit ThreadMarks component_detail::sends;

bool Component::inside_process() const noexcept { return audio_calls.here(); }

// Marks this thread as inside one of the instance's audio-thread calls, so that what it logs goes
// through the audio log rather than stdio, which takes a lock. A member, not a thread-local: only
// one thread at a time may write the instance's audio log. Only the outermost call
// marks, and only when no other thread is marked (a host that overlaps calls gets stdio for one).
// It also counts the thread as inside some instance's process, for every instance of the module.
class Component::AudioCall {
public:
    explicit AudioCall(Component& c) noexcept : c_(c) {
        std::thread::id none{};
        marked_ = c.audio_thread_.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~AudioCall() {
        if (marked_) c_.audio_thread_.store(std::thread::id{}, std::memory_order_relaxed);
    }
    AudioCall(const AudioCall&) = delete;
    AudioCall& operator=(const AudioCall&) = delete;

private:
    Component& c_;
    bool marked_ = false;
    ThreadMarks::Mark inside_{audio_calls};
};

void Component::log(std::string_view text, std::string_view detail) const noexcept {
    if (audio_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        audio_log_.push(text, detail);
        return;
    }
    write_log_line(text, detail);
}

void Component::write_log_line(std::string_view text, std::string_view detail) const noexcept {
    // Pieces, not one formatted line: nothing to allocate.
    const std::string_view id = plugin_id_.empty() ? std::string_view("vst3") : plugin_id_;
    std::fwrite(id.data(), 1, id.size(), stderr);
    std::fputs(": ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (!detail.empty()) {
        std::fputs(": ", stderr);
        std::fwrite(detail.data(), 1, detail.size(), stderr);
    }
    std::fputc('\n', stderr);
}

// ---- Life ----------------------------------------------------------------------------------------

Component::Component(const clap_plugin_factory* factory, std::string plugin_id)
    : audio_room_(audio_calls, 2), send_room_(sends, 1), factory_(factory), plugin_id_(std::move(plugin_id)) {
    bind_host_side();
    run_loop_timer_.owner = this;
    for (int ch = 0; ch < MIDI_CHANNELS; ++ch)
        midi_values_[static_cast<std::size_t>(ch * MIDI_SLOTS + static_cast<int>(MidiSlot::PitchBend))] =
            8192.0 / 16383.0;
}

Component::~Component() {
    if (init_count_ > 0) {
        init_count_ = 1;
        terminate();
    }
}

tresult Component::queryInterface(const char* iid, void** obj) {
    offer_view_size();
    if (obj == nullptr) return kInvalidArgument;
    void* face = nullptr;
    if (FUnknown::IID.matches(iid) || IPluginBase::IID.matches(iid) || IComponent::IID.matches(iid))
        face = static_cast<IComponent*>(this);
    else if (IAudioProcessor::IID.matches(iid)) face = static_cast<IAudioProcessor*>(this);
    else if (IEditController::IID.matches(iid)) face = static_cast<IEditController*>(this);
    else if (IMidiMapping::IID.matches(iid)) face = static_cast<IMidiMapping*>(this);
    else if (IUnitInfo::IID.matches(iid)) face = static_cast<IUnitInfo*>(this);
    else if (IProcessContextRequirements::IID.matches(iid)) face = static_cast<IProcessContextRequirements*>(this);
    *obj = face;
    if (face == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Component::addRef() { return ++refs_; }

uint32 Component::release() {
    const uint32 left = --refs_;
    if (left == 0) delete this;
    return left;
}

tresult Component::initialize(FUnknown* context) {
    return guarded("initialize", kInternalError, [&]() -> tresult {
        // The host context is asked before the lock is taken.
        std::string name;
        Counted<linux_ui::IRunLoop> loop;
        if (context != nullptr) ask_context(*context, name, loop);
        MainCall call(*this);
        // The component and controller faces are one object; a host may initialise both.
        if (init_count_++ > 0) {
            let_go(std::move(loop));
            return kResultOk;
        }
        note_ui_thread();  // until the host shows a view or ticks its run loop elsewhere
        host_name_ = std::move(name);
        if (!host_name_.empty()) host_.name = host_name_.c_str();

        const clap_plugin* p = factory_ != nullptr && factory_->create_plugin != nullptr
                                   ? factory_->create_plugin(factory_, &host_, plugin_id_.c_str())
                                   : nullptr;
        if (p == nullptr || p->init == nullptr || !p->init(p)) {
            if (p != nullptr && p->destroy != nullptr) p->destroy(p);
            --init_count_;
            let_go(std::move(loop));
            return kResultFalse;
        }
        plugin_ = p;
        auto ext = [p](const char* id) { return p->get_extension != nullptr ? p->get_extension(p, id) : nullptr; };
        params_ext_ = static_cast<const clap_plugin_params*>(ext(CLAP_EXT_PARAMS));
        state_ext_ = static_cast<const clap_plugin_state*>(ext(CLAP_EXT_STATE));
        latency_ext_ = static_cast<const clap_plugin_latency*>(ext(CLAP_EXT_LATENCY));
        timer_ext_ = static_cast<const clap_plugin_timer_support*>(ext(CLAP_EXT_TIMER_SUPPORT));
        params_ = ParamTable(p, params_ext_);
        if (!params_.entries().empty() && !params_.midi_mapped()) log(messages::MIDI_IDS_TAKEN);
        read_buses();
        queue_.reserve(EVENT_CAPACITY);
        run_loop_ = std::move(loop);
        if (run_loop_) {
            loop_calls_.push_back(LoopCall{.kind = LoopCall::Kind::AddTimer,
                                           .loop = run_loop_.get(),
                                           .timer = &run_loop_timer_,
                                           .fd_or_ms = HELPER_PERIOD_MS,
                                           .epoch = &generation_,
                                           .at = generation_.load()});
        }
        return kResultOk;
    });
}

tresult Component::terminate() {
    return guarded("terminate", kInternalError, [&]() -> tresult {
        MainCall call(*this);
        if (init_count_ == 0) return kResultOk;
        if (--init_count_ > 0) return kResultOk;
        deactivate_locked();
        // A host may end the instance with its editor still attached: the view lets go of the
        // host's run loop now, not at a removed() that may come much later.
        if (view_ != nullptr) view_->detach();
        if (run_loop_) {
            loop_calls_.push_back(
                LoopCall{.kind = LoopCall::Kind::RemoveTimer, .loop = run_loop_.get(), .timer = &run_loop_timer_});
            let_go(std::move(run_loop_));
        }
        if (plugin_ != nullptr && plugin_->destroy != nullptr) plugin_->destroy(plugin_);
        plugin_ = nullptr;
        params_ext_ = nullptr;
        state_ext_ = nullptr;
        latency_ext_ = nullptr;
        timer_ext_ = nullptr;
        timers_.clear();
        watched_fds_.clear();
        // Nothing pending reaches the host after this, not even from an outbox already taken.
        drop_requests();
        for (OwedEnds& owed : owed_ends_) retire(std::move(owed.handler));
        owed_ends_.clear();
        open_gestures_.clear();
        generation_.fetch_add(1);
        retire(std::move(handler_));
        return kResultOk;
    });
}

void Component::read_buses() {
    audio_in_.clear();
    audio_out_.clear();
    event_in_.clear();
    const auto* audio =
        plugin_->get_extension != nullptr
            ? static_cast<const clap_plugin_audio_ports*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS))
            : nullptr;
    if (audio != nullptr && audio->count != nullptr && audio->get != nullptr) {
        for (bool input : {true, false}) {
            const std::uint32_t n = std::min<std::uint32_t>(audio->count(plugin_, input), MAX_BUSES);
            for (std::uint32_t i = 0; i < n; ++i) {
                clap_audio_port_info pi{};
                if (!audio->get(plugin_, i, input, &pi)) continue;
                pi.name[sizeof pi.name - 1] = 0;
                Bus b{};
                b.info.mediaType = kAudio;
                b.info.direction = input ? kInput : kOutput;
                b.info.channelCount = static_cast<int32>(pi.channel_count);
                write_utf16(pi.name, b.info.name, 128);
                b.info.busType = (pi.flags & CLAP_AUDIO_PORT_IS_MAIN) || i == 0 ? kMain : kAux;
                b.info.flags = BusInfo::kDefaultActive;
                b.arrangement = arrangement_for(pi.channel_count);
                (input ? audio_in_ : audio_out_).push_back(b);
            }
        }
    }
    const auto* notes =
        plugin_->get_extension != nullptr
            ? static_cast<const clap_plugin_note_ports*>(plugin_->get_extension(plugin_, CLAP_EXT_NOTE_PORTS))
            : nullptr;
    if (notes != nullptr && notes->count != nullptr && notes->get != nullptr) {
        const std::uint32_t n = notes->count(plugin_, true);
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_note_port_info pi{};
            if (!notes->get(plugin_, i, true, &pi)) continue;
            pi.name[sizeof pi.name - 1] = 0;
            Bus b{};
            b.info.mediaType = kEvent;
            b.info.direction = kInput;
            b.info.channelCount = MIDI_CHANNELS;
            write_utf16(pi.name, b.info.name, 128);
            b.info.busType = i == 0 ? kMain : kAux;
            b.info.flags = BusInfo::kDefaultActive;
            event_in_.push_back(b);
        }
    }
}

const std::vector<Component::Bus>& Component::buses(MediaType type, BusDirection dir) const noexcept {
    if (type == kAudio) return dir == kInput ? audio_in_ : audio_out_;
    if (type == kEvent && dir == kInput) return event_in_;
    return no_buses_;
}

// ---- IComponent ----------------------------------------------------------------------------------

tresult Component::getControllerClassId(TUID) {
    offer_view_size();
    return kResultFalse;  // no separate controller
}

tresult Component::setIoMode(IoMode) {
    offer_view_size();
    return kResultOk;
}

int32 Component::getBusCount(MediaType type, BusDirection dir) {
    offer_view_size();
    return static_cast<int32>(buses(type, dir).size());
}

tresult Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    offer_view_size();
    const auto& list = buses(type, dir);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kInvalidArgument;
    bus = list[static_cast<std::size_t>(index)].info;
    return kResultOk;
}

tresult Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    offer_view_size();
    return kNotImplemented;
}

tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    offer_view_size();
    const auto& list = buses(type, dir);
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? kResultOk : kInvalidArgument;
}

tresult Component::setActive(TBool state) {
    return guarded("setActive", kInternalError, [&]() -> tresult {
        MainCall call(*this);
        if (!initialized()) return kNotInitialized;
        if (!state) {
            deactivate_locked();
            return kResultOk;
        }
        if (active_.load()) return kResultOk;
        reserve_process_storage();  // a host may activate without setting up first
        const auto max_frames = static_cast<std::uint32_t>(std::max<int32>(setup_.maxSamplesPerBlock, 1));
        if (plugin_->activate == nullptr || !plugin_->activate(plugin_, setup_.sampleRate, 1, max_frames)) {
            return kResultFalse;
        }
        steady_time_ = 0;
        started_ = false;
        active_.store(true);
        update_helper();
        return kResultOk;
    });
}

void Component::reserve_process_storage() {
    if (queue_.capacity() != EVENT_CAPACITY) queue_.reserve(EVENT_CAPACITY);
    cutter_.reserve(static_cast<std::uint32_t>(std::max<int32>(setup_.maxSamplesPerBlock, 1)), params_);
    // A stand-in holds the longest piece the cutter makes.
    stand_in_frames_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<int32>(setup_.maxSamplesPerBlock, 1)),
                                               1, BlockCutter::MAX_WINDOW);
    std::size_t channels = 0;
    in_buses_ = lay_out_buses(audio_in_, clap_in_, in_channels_, channels);
    in_stand_ins_.assign(channels * stand_in_frames_, 0.0f);
    out_buses_ = lay_out_buses(audio_out_, clap_out_, out_channels_, channels);
    out_stand_ins_.assign(channels * stand_in_frames_, 0.0f);
}

void Component::deactivate_locked() {
    if (!active_.load()) {
        update_helper();
        return;
    }
    if (started_ && plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
    started_ = false;
    if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
    active_.store(false);
    update_helper();
}

// The helper stands in for a host run loop only while no editor is open: an editor's timers, events
// and drawing belong to the thread that opened it, which the view's run loop drives.
void Component::update_helper() {
    const bool wanted = active_.load() && !run_loop_ && view_ == nullptr && plugin_ != nullptr;
    if (wanted == registered_idle_) return;
    if (wanted) {
        IdleThread::instance().add(this);
    } else {
        IdleThread::instance().remove(this);  // the helper only try-locks main_: no deadlock
    }
    registered_idle_ = wanted;
}

// The host's stream is read whole before the lock is taken and written after it is let go: a host
// may take a lock of its own in it, as in any of its objects.
tresult Component::component_set_state(IBStream* state) {
    return guarded("setState", kInternalError, [&]() -> tresult {
        if (state == nullptr) return kInvalidArgument;
        std::vector<std::uint8_t> bytes;
        const clap_istream host_stream{.ctx = state, .read = &stream_read};
        const bool read = read_all(&host_stream, bytes) == ReadStatus::Ok;
        MainCall call(*this, CallKind::StateLoad);
        if (!initialized()) return kNotInitialized;
        if (state_ext_ == nullptr || state_ext_->load == nullptr) return kResultOk;
        const BytesIStream in(bytes);
        return read && state_ext_->load(plugin_, in.stream()) ? kResultOk : kResultFalse;
    });
}

tresult Component::component_get_state(IBStream* state) {
    return guarded("getState", kInternalError, [&]() -> tresult {
        if (state == nullptr) return kInvalidArgument;
        VectorOStream out;
        {
            MainCall call(*this);
            if (!initialized()) return kNotInitialized;
            if (state_ext_ == nullptr || state_ext_->save == nullptr) return kResultOk;
            if (!state_ext_->save(plugin_, out.stream())) return kResultFalse;
        }
        const clap_ostream host_stream{.ctx = state, .write = &stream_write};
        return write_all(&host_stream, out.bytes()) ? kResultOk : kResultFalse;
    });
}

// ---- IAudioProcessor -----------------------------------------------------------------------------

tresult Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    offer_view_size();
    auto same = [](const std::vector<Bus>& ours, const SpeakerArrangement* theirs, int32 n) {
        if (n < 0 || static_cast<std::size_t>(n) != ours.size()) return false;
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (theirs == nullptr || theirs[i] != ours[i].arrangement) return false;
        return true;
    };
    // The CLAP ports are fixed: only the arrangement they give is accepted.
    return same(audio_in_, inputs, numIns) && same(audio_out_, outputs, numOuts) ? kResultTrue : kResultFalse;
}

tresult Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    offer_view_size();
    const auto& list = buses(kAudio, dir);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kInvalidArgument;
    arr = list[static_cast<std::size_t>(index)].arrangement;
    return kResultOk;
}

tresult Component::canProcessSampleSize(int32 size) {
    offer_view_size();
    return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Component::getLatencySamples() {
    return guarded("getLatencySamples", uint32{0}, [&]() -> uint32 {
        MainCall call(*this);
        if (!initialized() || latency_ext_ == nullptr || latency_ext_->get == nullptr) return 0;
        return latency_ext_->get(plugin_);
    });
}

tresult Component::setupProcessing(ProcessSetup& setup) {
    return guarded("setupProcessing", kInternalError, [&]() -> tresult {
        MainCall call(*this);
        if (active_.load()) return kResultFalse;  // hosts set up before activation
        if (!initialized() || setup.symbolicSampleSize != kSample32 || !std::isfinite(setup.sampleRate) ||
            !(setup.sampleRate > 0.0) || setup.maxSamplesPerBlock <= 0) {
            return kResultFalse;
        }
        // The plug-in alone knows which rates it can run at: a trial activation asks it, so a
        // host learns of a refused rate here rather than at setActive.
        const auto max_frames = static_cast<std::uint32_t>(setup.maxSamplesPerBlock);
        trial_activation_ = true;
        const bool taken = plugin_->activate != nullptr && plugin_->activate(plugin_, setup.sampleRate, 1, max_frames);
        trial_activation_ = false;
        if (!taken) return kResultFalse;
        if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
        setup_ = setup;
        reserve_process_storage();
        return kResultOk;
    });
}

tresult Component::setProcessing(TBool state) {
    const AudioCall scope(*this);
    // Processing starts lazily in the first process call, on the audio thread.
    if (!state && started_ && plugin_ != nullptr && plugin_->stop_processing != nullptr) {
        plugin_->stop_processing(plugin_);
        started_ = false;
    }
    return kResultOk;
}

tresult Component::process(ProcessData& data) {
    const AudioCall scope(*this);
    if (!active_.load(std::memory_order_acquire) || plugin_ == nullptr) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    if (!started_) {
        started_ = plugin_->start_processing == nullptr || plugin_->start_processing(plugin_);
        if (!started_) return kResultFalse;
    }

    cutter_.begin(data, params_);
    BlockCutter::Piece piece;
    if (data.numSamples <= 0) {
        // A parameter flush: no audio.
        while (cutter_.next(params_, queue_, piece)) {
            if (params_ext_ != nullptr && params_ext_->flush != nullptr)
                params_ext_->flush(plugin_, queue_.list(), &out_audio_);
        }
        if (const std::uint64_t d = queue_.take_dropped()) dropped_total_.fetch_add(d);
        return kResultOk;
    }

    const std::uint32_t ins = in_buses_;
    const std::uint32_t outs = out_buses_;
    clap_event_transport block_transport{};
    if (data.processContext != nullptr) block_transport = transport_from(*data.processContext);

    while (cutter_.next(params_, queue_, piece)) {
        point_buses(clap_in_, ins, data.inputs, data.numInputs, piece.start, piece.frames, in_stand_ins_.data(),
                    stand_in_frames_);
        point_buses(clap_out_, outs, data.outputs, data.numOutputs, piece.start, piece.frames, out_stand_ins_.data(),
                    stand_in_frames_);
        if (data.processContext != nullptr) {
            transport_ = transport_after(block_transport, piece.start, data.processContext->sampleRate);
        }
        const clap_process p{
            .steady_time = steady_time_,
            .frames_count = piece.frames,
            .transport = data.processContext != nullptr ? &transport_ : nullptr,
            .audio_inputs = clap_in_.data(),
            .audio_outputs = clap_out_.data(),
            .audio_inputs_count = ins,
            .audio_outputs_count = outs,
            .in_events = queue_.list(),
            .out_events = &out_audio_,
        };
        const clap_process_status status =
            plugin_->process != nullptr ? plugin_->process(plugin_, &p) : CLAP_PROCESS_ERROR;
        steady_time_ += piece.frames;
        if (status != CLAP_PROCESS_ERROR) continue;
        // A failed piece is silence, never whatever the buffers held.
        for (std::uint32_t b = 0; b < outs; ++b) {
            for (std::uint32_t c = 0; c < clap_out_[b].channel_count; ++c)
                if (float* ch = clap_out_[b].data32[c]) std::fill(ch, ch + piece.frames, 0.0f);
        }
    }
    if (const std::uint64_t d = queue_.take_dropped()) dropped_total_.fetch_add(d);
    clear_silence_flags(data, outs);
    return kResultOk;
}

uint32 Component::getTailSamples() {
    offer_view_size();
    // A CLAP plug-in that does not report a tail asks to be called for as long as the host plays.
    return kInfiniteTail;
}

uint32 Component::getProcessContextRequirements() {
    offer_view_size();
    return kNeedTempo | kNeedTimeSignature | kNeedProjectTimeMusic | kNeedBarPositionMusic | kNeedCycleMusic |
           kNeedTransportState;
}

}  // namespace vst3_face

/*
 * Declares the audio-processor part of the VST3 binary interface. It covers the setup record a
 * host passes before activation and the ProcessData record of each process call, with its bus
 * buffers, parameter queues, event lists and transport. It also holds the speaker-arrangement
 * masks, the tail constants and the IAudioProcessor function table. The closing static_asserts pin
 * sizes and offsets, so a reordered field fails to compile instead of misreading host memory.
 */
#pragma once
#include <cstddef>

#include "platform/vst3/abi/event_list.h"
#include "platform/vst3/abi/parameter_changes.h"
#include "platform/vst3/abi/process_context.h"

// Our declarations of the VST3 binary interface: the audio processor: setup, buses and the
// process call.
namespace vst3_face {

// These values go in symbolicSampleSize and choose which union member of AudioBusBuffers carries
// the channels.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// numChannels pointers, one per channel; channelBuffers32 is the member to read only when the
// sample size is kSample32.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// An arrangement is a bit set with one bit per speaker, so mono is the single M bit and stereo is
// L|R, which equals 3.
constexpr SpeakerArrangement kSpeakerL = 1 << 0;
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kSpeakerM = 1 << 19;
constexpr SpeakerArrangement kSpeakerArrMono = kSpeakerM;
constexpr SpeakerArrangement kSpeakerArrStereo = kSpeakerL | kSpeakerR;

// These are the answers of getTailSamples: zero means no tail, and all bits set means call for as
// long as the host plays.
constexpr uint32 kNoTail = 0;
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// The host calls by table slot, so these methods must keep this order.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static constexpr Iid IID = make_iid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    ~IAudioProcessor() = default;
};

// Three int32 fields take 12 bytes, then 4 bytes of padding put sampleRate at 16. In ProcessData,
// five int32 fields take 20 bytes, padding puts inputs at 24, and seven 8-byte pointers end at 80.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24);

}  // namespace vst3_face

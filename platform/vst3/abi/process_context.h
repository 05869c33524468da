/*
 * Declares the transport and timing record of a process call and the interface through which a
 * component names the fields it needs. ProcessContext's state mask says which of its fields are
 * valid and whether the transport is playing, cycling or recording. The static_assert pins the
 * record's size and the offset of tempo.
 */
#pragma once
#include <cstddef>

#include "platform/vst3/abi/core.h"

// Our declarations of the VST3 binary interface: the transport and timing record of a process
// call, and what a component asks of it.
namespace vst3_face {

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// state holds StatesAndFlags bits; the valid bits say which of the fields below carry values.
struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    // At four bytes, chord fits between two int32 fields with no padding before or after.
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// IProcessContextRequirements flags.
enum ProcessContextNeeds : uint32 {
    // A component returns these bits from getProcessContextRequirements to name the fields it
    // wants filled.
    kNeedSystemTime = 1 << 0,
    kNeedContinousTimeSamples = 1 << 1,
    kNeedProjectTimeMusic = 1 << 2,
    kNeedBarPositionMusic = 1 << 3,
    kNeedCycleMusic = 1 << 4,
    kNeedSamplesToNextClock = 1 << 5,
    kNeedTempo = 1 << 6,
    kNeedTimeSignature = 1 << 7,
    kNeedChord = 1 << 8,
    kNeedFrameRate = 1 << 9,
    kNeedTransportState = 1 << 10,
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 getProcessContextRequirements() = 0;
    static constexpr Iid IID = make_iid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};

// state is padded to 8 before sampleRate, and eight 8-byte fields put tempo at 72. After tempo,
// four 4-byte fields, FrameRate and samplesToNextClock end at 108, padded to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, tempo) == 72);

}  // namespace vst3_face

#pragma once
#include "platform/vst3/abi/core.h"

// Our declarations of the VST3 binary interface: mIDI controller assignments of the edit
// controller.
namespace vst3_face {

// Controller numbers of IMidiMapping: MIDI controllers 0..127, then these.
constexpr CtrlNumber kCtrlModWheel = 1;
constexpr CtrlNumber kCtrlSustainOnOff = 64;
constexpr CtrlNumber kAfterTouch = 128;
constexpr CtrlNumber kPitchBend = 129;

class IMidiMapping : public FUnknown {
public:
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
    static constexpr Iid IID = make_iid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

protected:
    ~IMidiMapping() = default;
};

}  // namespace vst3_face

/*
 * Declares the processing-component part of the VST3 binary interface. It holds the codes for
 * media type, bus direction, bus type and io mode, and the BusInfo and RoutingInfo records a host
 * asks for. IComponent extends IPluginBase with bus queries, bus activation, setActive and state
 * passed through IBStream.
 */
#pragma once
#include "platform/vst3/abi/bstream.h"

// Our declarations of the VST3 binary interface: the processing component: buses, routing,
// activation and state.
namespace vst3_face {

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

// flags holds BusFlags bits, and name is 128 UTF-16 units.
struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

// These three fields name one channel of one bus of one media type.
struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    static constexpr Iid IID = make_iid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    ~IComponent() = default;
};

// Three int32 fields take 16 bytes, the name takes 256, and two more 4-byte fields give 276 with
// no padding. A String128 of another width would change this size.
static_assert(sizeof(BusInfo) == 276);

}  // namespace vst3_face

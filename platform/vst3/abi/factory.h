/*
 * Declares the factory part of the VST3 binary interface. The factory describes itself and its
 * classes in fixed-size records and creates instances by class id and interface id.
 * IPluginFactory2 and IPluginFactory3 add methods to the end of the table, for richer class
 * records and a host context. The static_asserts pin every record size.
 */
#pragma once
#include <cstddef>

#include "platform/vst3/abi/core.h"

// Our declarations of the VST3 binary interface: the plug-in factory and its class records.
namespace vst3_face {

// flags holds FactoryFlags bits, and the three text fields are fixed arrays that the factory
// fills.
struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

constexpr int32 kManyInstances = 0x7FFFFFFF;  // class cardinality

// cid is the 16-byte class id that a host passes back to createInstance.
struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// PClassInfo's fields come first, in the same layout, followed by classFlags (kDistributable,
// kSimpleModeSupported) and further text fields.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Same fields as PClassInfo2, but name, vendor and both version fields are 64 UTF-16 units, so
// they are twice as wide.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// Class categories and the component flags of PClassInfo2::classFlags.
constexpr const char kVstAudioEffectClass[] = "Audio Module Class";
constexpr const char kVstComponentControllerClass[] = "Component Controller Class";
constexpr uint32 kDistributable = 1 << 0;
constexpr uint32 kSimpleModeSupported = 1 << 1;

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and iid arrive as 16-byte ids through FIDString, and the created object is written to
    // obj.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    static constexpr Iid IID = make_iid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};

// Each newer factory adds its methods after its parent's, so a pointer to it also works as the
// older interface.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    static constexpr Iid IID = make_iid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
    static constexpr Iid IID = make_iid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};

// PClassInfo is 16+4+32+64 = 116, and PClassInfo2 adds 4+128+3×64 to reach 440. PClassInfoW is
// 16+4+32+128+4+128+3×128 = 696.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);

}  // namespace vst3_face

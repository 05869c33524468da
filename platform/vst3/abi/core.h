#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Our declarations of the VST3 binary interface as a Linux x86_64 host sees it: COM-style
// interfaces (a pointer to a table of functions in declaration order, no virtual destructor),
// interface ids, result codes and the records the calls pass, one header per interface. Names
// keep the public spelling so a reader can match them one to one. Layouts follow the natural
// alignment of the System V ABI; each header pins with static_asserts the records a mistake would
// silently break, the tests pin the method order of every interface.
//
// This one: basic types, result codes, interface ids and the root interfaces.
namespace vst3_face {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char8*;  // an interface or class id: 16 bytes, or a zero-terminated name
using TUID = char[16];
using String128 = TChar[128];
using CString = const char8*;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using ParamID = uint32;
using ParamValue = double;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;

// Result codes (the values of non-Windows builds).
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;

// An interface or class id. Outside Windows the four 32-bit words are stored most significant
// byte first, so the bytes read in the order the id is written ("7A4D811C-5211-4A1F-...").
struct Iid {
    std::array<std::uint8_t, 16> bytes;

    constexpr bool operator==(const Iid&) const = default;
    const char* data() const noexcept { return reinterpret_cast<const char*>(bytes.data()); }
    // Compares with a 16-byte id passed through the ABI; a null pointer matches nothing.
    bool matches(const void* raw) const noexcept { return raw != nullptr && std::memcmp(raw, bytes.data(), 16) == 0; }
    static Iid from(const void* raw) noexcept {
        Iid id{};
        if (raw != nullptr) std::memcpy(id.bytes.data(), raw, 16);
        return id;
    }
};

constexpr Iid make_iid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept {
    Iid id{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            id.bytes[static_cast<std::size_t>(w * 4 + b)] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * b));
    return id;
}

// Every interface is an abstract class without data and without a destructor in its table, so
// the object's first word points at the functions in the order declared. Its destructor is
// protected: objects are released, never deleted through an interface.

class FUnknown {
public:
    virtual tresult queryInterface(const char* iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    static constexpr Iid IID = make_iid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    static constexpr Iid IID = make_iid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};

static_assert(sizeof(void*) == 8, "these declarations describe the 64-bit ABI");

}  // namespace vst3_face

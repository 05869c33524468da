/*
 * Declares the editor-view part of the VST3 binary interface. IPlugView is embedded into a parent
 * window, receives input, size and focus changes, and is given an IPlugFrame. It asks that frame
 * to resize it. IPlugViewContentScaleSupport is a separate interface for passing a content scale
 * factor.
 */
#pragma once
#include "platform/vst3/abi/core.h"

// Our declarations of the VST3 binary interface: the editor view, its frame and content scale.
namespace vst3_face {

// These are the edges of the view; its width is right minus left and its height is bottom minus
// top.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// The platform type of IPlugView on Linux: the parent is an X11 window id.
constexpr const char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

// A forward declaration is needed because setFrame takes an IPlugFrame and IPlugFrame::resizeView
// takes an IPlugView.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // On Linux, parent is an X11 window id and type is kPlatformTypeX11EmbedWindowID.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
    static constexpr Iid IID = make_iid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
    static constexpr Iid IID = make_iid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
    ~IPlugFrame() = default;
};

// A host queries a view for this interface separately; it is not part of IPlugView's table.
class IPlugViewContentScaleSupport : public FUnknown {
public:
    virtual tresult setContentScaleFactor(float factor) = 0;
    static constexpr Iid IID = make_iid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

protected:
    ~IPlugViewContentScaleSupport() = default;
};

}  // namespace vst3_face

#pragma once
// The VST3 host's frame around an editor view, with its run loop: descriptors polled and timers fired
// by pump(), on the calling thread. `follow` answers a resize request as the SDK's host does (onSize
// with the size asked for); without it the host only notes the request, as hosts that size the
// window themselves do.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "testkit-plugin/module_fixtures.h"

namespace x11_host {

struct Vst3Frame final : vst3_face::IPlugFrame, vst3_face::linux_ui::IRunLoop {
    using tresult = vst3_face::tresult;
    tresult queryInterface(const char* iid, void** obj) override {
        if (vst3_face::linux_ui::IRunLoop::IID.matches(iid)) {
            *obj = static_cast<vst3_face::linux_ui::IRunLoop*>(this);
            return vst3_face::kResultOk;
        }
        if (vst3_face::IPlugFrame::IID.matches(iid) || vst3_face::FUnknown::IID.matches(iid)) {
            *obj = static_cast<vst3_face::IPlugFrame*>(this);
            return vst3_face::kResultOk;
        }
        *obj = nullptr;
        return vst3_face::kNoInterface;
    }
    vst3_face::uint32 addRef() override { return 1; }
    vst3_face::uint32 release() override { return 1; }
    tresult resizeView(vst3_face::IPlugView* view, vst3_face::ViewRect* r) override {
        resizes.push_back({r->right - r->left, r->bottom - r->top});
        return follow ? view->onSize(r) : vst3_face::kResultOk;
    }
    tresult registerEventHandler(vst3_face::linux_ui::IEventHandler* h, int fd) override {
        fds.emplace_back(h, fd);
        return vst3_face::kResultOk;
    }
    tresult unregisterEventHandler(vst3_face::linux_ui::IEventHandler* h) override {
        std::erase_if(fds, [h](const auto& e) { return e.first == h; });
        return vst3_face::kResultOk;
    }
    tresult registerTimer(vst3_face::linux_ui::ITimerHandler* h, vst3_face::uint64 ms) override {
        timers.emplace_back(h, ms);
        return vst3_face::kResultOk;
    }
    tresult unregisterTimer(vst3_face::linux_ui::ITimerHandler* h) override {
        std::erase_if(timers, [h](const auto& e) { return e.first == h; });
        return vst3_face::kResultOk;
    }
    void pump(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            for (const auto& [h, fd] : std::vector(fds)) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) > 0) h->onFDIsSet(fd);
            }
            for (const auto& t : std::vector(timers)) t.first->onTimer();
            usleep(4000);
        }
    }
    bool follow = true;
    std::vector<std::pair<vst3_face::linux_ui::IEventHandler*, int>> fds;
    std::vector<std::pair<vst3_face::linux_ui::ITimerHandler*, vst3_face::uint64>> timers;
    std::vector<std::pair<int, int>> resizes;  // width, height asked for
};

}  // namespace x11_host

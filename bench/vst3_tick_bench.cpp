#include <cstdio>

#include "platform/vst3/module.h"
#include "platform/vst3/uuid.h"
#include "testkit-plugin/fake_plugin.h"
#include "testkit-plugin/vst3_host.h"

// The cost of one tick of a host's run loop on a VST3 instance over the test kit's fake instrument:
// the instance's own timer with no editor open, then the view's timer with the editor open, while
// no thread is inside process. A plain program, for callgrind; each onTimer runs TICKS times:
//   valgrind --tool=callgrind --callgrind-out-file=tick.out build/bench/vst3_tick_bench
//   callgrind_annotate --inclusive=yes tick.out | grep onTimer
namespace {

constexpr int TICKS = 10000;
void* const PARENT = reinterpret_cast<void*>(std::uintptr_t{1});

}  // namespace

int main() {
    using namespace vst3_face;
    const auto& entry = testkit::fake::entry(testkit::fake::Gui::X11);
    if (!vst3_face::module_entry(entry, nullptr)) return 1;
    IPluginFactory* factory = vst3_face::plugin_factory(entry);
    if (factory == nullptr) return 1;
    {
        vst3_host::RunLoop loop;
        vst3_host::HostApplication context(&loop);
        vst3_host::Plug plug(factory, vst3_face::uuid_v5(vst3_face::UUID_DNS_NAMESPACE, testkit::fake::ID), &context);
        if (loop.timers.size() != 1) return 1;
        for (int i = 0; i < TICKS; ++i) loop.timers[0].handler->onTimer();
        vst3_host::PlugFrame frame(loop);
        IPlugView* view = plug.controller->createView("editor");
        if (view == nullptr || view->setFrame(&frame) != kResultOk ||
            view->attached(PARENT, kPlatformTypeX11EmbedWindowID) != kResultOk || loop.timers.size() != 2)
            return 1;
        for (int i = 0; i < TICKS; ++i) loop.timers[1].handler->onTimer();
        view->removed();
        view->release();
    }
    factory->release();
    vst3_face::module_exit(entry);
    std::printf("%d ticks of each timer\n", TICKS);
    return 0;
}

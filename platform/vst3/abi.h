#pragma once

// All of our VST3 ABI declarations, for the code that speaks most of it.
#include "platform/vst3/abi/audio_processor.h"
#include "platform/vst3/abi/bstream.h"
#include "platform/vst3/abi/component.h"
#include "platform/vst3/abi/core.h"
#include "platform/vst3/abi/edit_controller.h"
#include "platform/vst3/abi/event_list.h"
#include "platform/vst3/abi/factory.h"
#include "platform/vst3/abi/host_application.h"
#include "platform/vst3/abi/midi_mapping.h"
#include "platform/vst3/abi/parameter_changes.h"
#include "platform/vst3/abi/plug_view.h"
#include "platform/vst3/abi/process_context.h"
#include "platform/vst3/abi/run_loop.h"
#include "platform/vst3/abi/unit_info.h"

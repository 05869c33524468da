#pragma once

// All of our CLAP ABI declarations, for the code that speaks most of it.
#include "platform/clap/abi/core.h"
#include "platform/clap/abi/events.h"
#include "platform/clap/abi/ext_audio_ports.h"
#include "platform/clap/abi/ext_gui.h"
#include "platform/clap/abi/ext_latency.h"
#include "platform/clap/abi/ext_log.h"
#include "platform/clap/abi/ext_note_ports.h"
#include "platform/clap/abi/ext_params.h"
#include "platform/clap/abi/ext_posix_fd_support.h"
#include "platform/clap/abi/ext_state.h"
#include "platform/clap/abi/ext_timer_support.h"
#include "platform/clap/abi/plugin_entry.h"
#include "platform/clap/abi/process.h"
#include "platform/clap/abi/stream.h"

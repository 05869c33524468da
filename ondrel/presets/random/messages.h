#pragma once

// Fixed texts of the random generator.
namespace ondrel::random::messages {

// A weighted pick over no items: a caller error, since every caller passes a fixed list.
inline constexpr const char* PICK_FROM_NOTHING = "pick from an empty list";

}  // namespace ondrel::random::messages

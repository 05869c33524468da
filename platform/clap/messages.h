#pragma once

// Texts the CLAP binding writes into host logs.
namespace clap_abi::messages {

// Stands in for the message of a failure that is not a std::exception.
constexpr const char UNKNOWN_EXCEPTION[] = "unknown exception";

}  // namespace clap_abi::messages

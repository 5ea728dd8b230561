#pragma once
// The box's signature: bytes 0 to 10 of its signature sector. Discovery checks it, and so
// does the probe that udev runs when a disk is plugged in; this file needs no platform.

#include <cstdint>

// What every box's signature starts with: a disk without it is never written to.
inline constexpr char kSignaturePrefix[] = "VARDELO000";

// Byte 10 of the signature is the box's version digit, '1' or '2'.
inline constexpr int kSignatureVersionByte = 10;

// Whether bytes 0 to 10 of `sector` are "VARDELO0002" or "VARDELO0001", exactly.
bool SignatureMatches(const std::uint8_t* sector);

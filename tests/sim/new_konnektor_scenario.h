#pragma once
#include <string>

namespace qvx::test {

// The scenario of a new Konnektor, and the handles of the cards it holds.
inline const std::string kNewKonnektor = QVX_SOURCE_DIR "/sim/scenarios/new-konnektor.json";
inline constexpr const char* kSmcbMueller = "3e7f1a90-5c2d-4b86-9f14-a2d6e8c0b571";
inline constexpr const char* kSmcbWeiss = "f8e25b13-9a4c-47d0-b6e1-3c5d9a0f2e76";
inline constexpr const char* kSmcbBaecker = "d4c7b2e9-06f3-4a18-8e5b-9f2a1c3d7e40";
inline constexpr const char* kHba = "6c2a9f58-1d07-4e3b-8b95-d4f1a7e2c039";

}  // namespace qvx::test

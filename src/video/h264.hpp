#pragma once
// H.264 elementary-stream helpers. Encoders hand out Annex-B (NAL units
// behind start codes); MP4 wants 4-byte length prefixes and the parameter
// sets out of band.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace reelvane {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kNalSps = 7;
inline constexpr std::uint8_t kNalPps = 8;
inline constexpr std::uint8_t kNalAud = 9;

inline std::uint8_t nal_type(ByteView unit) { return unit.empty() ? 0 : (unit[0] & 0x1F); }

// Whether a unit belongs in a length-prefixed sample: parameter sets travel
// out of band there, and access-unit delimiters are not used.
inline bool kept_in_avcc(ByteView unit) {
    const auto t = nal_type(unit);
    return t != kNalSps && t != kNalPps && t != kNalAud;
}

// The NAL units of an Annex-B stream, in order, as views into `stream`
// (start codes removed). Bytes before the first start code are dropped.
std::vector<ByteView> split_annexb(ByteView stream);

// The ways of looking for start codes, all cutting alike; split_annexb takes
// the fastest one the CPU has.
enum class StartCodeScan { bytewise, sse2, avx2 };
std::vector<StartCodeScan> start_code_scans();  // those this CPU has, the fastest last
std::vector<ByteView> split_annexb(ByteView stream, StartCodeScan scan);

// Copies of the first SPS and the first PPS, when both are present.
std::optional<std::pair<Bytes, Bytes>> extract_sps_pps(ByteView stream);

// Replaces `out` with every NAL unit but SPS, PPS and AUD, each behind its
// 32-bit big-endian length.
void annexb_to_avcc(ByteView stream, Bytes& out);

}  // namespace reelvane

#pragma once

// The GB18030 mapping of the Basic Multilingual Plane, as data: the program
// reads and writes the record file with these tables on every system, never
// through a converter of the system's (Qt for Windows has none).

namespace pellaro::gb18030 {

constexpr int TwoByteCodes = 126 * 190;
constexpr int FourByteBmpCodes = 39420;
constexpr int FourByteRunCount = 208;

struct FourByteRun
{
    int firstCode;
    char16_t firstCharacter;
};

extern const char16_t TwoByteCharacters[TwoByteCodes];
extern const FourByteRun FourByteRuns[FourByteRunCount];

} // namespace pellaro::gb18030

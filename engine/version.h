#pragma once
// The program's version, as the title, the intro and saved pictures give it.
namespace qm {
inline constexpr const char* kProgramVersion = "Version 3.0 beta update 2, 23 April 2001";
}

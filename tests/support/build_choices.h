// The choices this build fixed at compile time, for tests whose expected
// values follow them: on in the Raspberry Pi (ARM) builds.
#pragma once

#ifdef VOLETA_RPI
inline constexpr bool BUILD_RPI = true;
#else
inline constexpr bool BUILD_RPI = false;
#endif

// The ARM builds, whatever VOLETA_RPI says (the GPIO setting, for one).
#if defined(__arm__) || defined(__aarch64__)
inline constexpr bool BUILD_ARM = true;
#else
inline constexpr bool BUILD_ARM = false;
#endif

// The choices this build fixed at compile time, for tests whose expected
// values, or whether they can run at all, follow them.
#pragma once

// On in the Raspberry Pi (ARM) builds.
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

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space
// for their shadow memory: under an address-space limit (ulimit -v) such a
// program cannot even start, so tests of those limits skip themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool BUILD_SANITIZER_SHADOW = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool BUILD_SANITIZER_SHADOW = true;
#else
inline constexpr bool BUILD_SANITIZER_SHADOW = false;
#endif
#else
inline constexpr bool BUILD_SANITIZER_SHADOW = false;
#endif

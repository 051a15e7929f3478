#pragma once

// TV_ADDRESS_SANITIZER is defined in a build with AddressSanitizer
// (`make sanitize`), by either compiler's way of telling it.

#if defined(__SANITIZE_ADDRESS__)
#define TV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_ADDRESS_SANITIZER 1
#endif
#endif

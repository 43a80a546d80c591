/* SPDX-License-Identifier: MIT */
/* <tenvik/tenvik.h> alone, compiled as C and as every C++ standard from
   C++98 on, with every warning an error. */
#include <tenvik/tenvik.h>

size_t header_standards_use(void);

size_t header_standards_use(void) {
    tenvik_encoder encoder;
    tenvik_decoder decoder;
    return tenvik_encoder_init(&encoder) + tenvik_decoder_init(&decoder) +
           (size_t)TENVIK_ENCODER_SIZE + (size_t)TENVIK_DECODER_ALIGNMENT;
}

// The CRC-32 that checks separate debug files and xz streams.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of ISO-HDLC / IEEE 802.3 (reflected polynomial 0xedb88320,
// initial value all ones, final complement) of LENGTH bytes.
uint32_t elf_section_crc32(const unsigned char *bytes, size_t length);
